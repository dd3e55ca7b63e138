// time_zone.h - an IANA time zone from the system's time zone database
// (tzdata, read through the C library), and the local time the host answers
// in it.
//
// The C library knows one zone per process (the TZ variable); a TimeZone
// makes its own zone the C library's before each conversion, under one lock,
// so that clocks of different zones may live in one process. The machine's
// zone is what TZ said when the program started (or /etc/localtime).
//
// The host's answers around a change of the zone's offset:
//   - forward (spring): the local time jumps over the gap, 01:59:59 is
//     followed by 03:00:00; a local moment inside the gap (a start moment)
//     means the moment as many seconds after the gap;
//   - back (autumn): the repeated hour is answered once. During its second
//     run the answered time stands at the last second before the change
//     (02:59:59) and moves again when the zone's time passes it, so the time
//     of day never runs backwards and no minute of the repeated hour is
//     answered twice. A local moment in the repeated hour means its first
//     run.
#pragma once

#include <cstdint>
#include <string>

#include "bbshost/clock/host_clock.h"

namespace bbshost {

class TimeZone {
public:
    // The machine's zone.
    TimeZone() = default;
    // The zone NAME ("Europe/Berlin", "UTC"); empty: the machine's. Throws
    // std::invalid_argument naming the zone when the database has no such
    // zone.
    explicit TimeZone(std::string name);
    // The zone NAME, already checked by the constructor once (no file is
    // read again).
    static TimeZone checked(std::string name);

    // The zone's name; empty for the machine's.
    const std::string &name() const { return name_; }
    // "Europe/Berlin", or "the machine's time zone".
    std::string description() const;

    // Seconds east of UTC in force at UTC second UTC.
    int64_t offset_at(int64_t utc) const;
    // The zone's local time at UTC second UTC, as the zone has it (a repeated
    // hour comes twice).
    CivilTime local_time(int64_t utc) const;
    // The local time the host answers at UTC second UTC (see above).
    CivilTime answered_time(int64_t utc) const;
    // The UTC second of the local moment LOCAL (see above for the gap and
    // the repeated hour).
    int64_t utc_of(const CivilTime &local) const;

private:
    std::string name_;
};

}  // namespace bbshost
