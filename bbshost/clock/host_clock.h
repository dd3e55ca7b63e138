// host_clock.h - the host's clock: one clock per host that gives the
// timers a monotonic host time and the modules their time of day.
//
// Host time is counted in milliseconds from the moment the clock was set. In
// wall mode it follows the system's steady clock, and the time of day is the
// real time in the clock's zone, so a DST change or a clock correction moves
// the time of day the module sees but never a timer: ticks stay every 15 s of
// real time. In settable mode host time runs SPEED times faster than the
// steady clock and the time of day is START plus the host time elapsed. In
// manual mode (tests) host time moves only by advance().
//
// The time of day follows the clock's time zone (time_zone.h: the machine's
// unless set): START is a local moment of that zone, every host second is a
// real second, and the answered local time jumps over a spring-forward gap
// and stands still through the second run of a repeated autumn hour. The
// day of the week answered to the modules is the holiday's weekday on a
// holiday (holiday_calendar.h).
//
// One moment per routine call: while a MomentHold exists (the routine-call
// wrapper makes one for each outermost module routine), every answer of the
// clock - time_now, day_of_week, the ledger's and the log's times - is the
// moment read when the hold began.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bbshost/clock/holiday_calendar.h"

namespace bbshost {

enum class ClockMode {
    wall,      // real local time of day; timers on the steady clock
    settable,  // starts at a given moment, runs SPEED times faster than real time
    manual,    // starts at a given moment, moves only by advance()
};

// A local date and time of day.
struct CivilTime {
    int year = 1970;
    int month = 1;    // 1 .. 12
    int day = 1;      // 1 .. 31
    int hour = 0;     // 0 .. 23
    int minute = 0;   // 0 .. 59
    int second = 0;   // 0 .. 59
    int weekday = 4;  // 0 Sunday .. 6 Saturday (1970-01-01 was a Thursday)

    bool operator==(const CivilTime &) const = default;
};

// "YYYY-MM-DD HH:MM:SS" with a real calendar date (years 1970 .. 9999) and a
// valid time of day. Returns the moment (weekday filled in), or nothing when
// the text is anything else.
std::optional<CivilTime> parse_moment(std::string_view text);
// "YYYY-MM-DD HH:MM:SS".
std::string format_moment(const CivilTime &moment);
// MOMENT plus SECONDS (may be negative), weekday filled in.
CivilTime add_seconds(const CivilTime &moment, int64_t seconds);
// Seconds from 1970-01-01 00:00:00 to the civil moment T, both read in one
// zone (T's weekday is not used).
int64_t civil_seconds(const CivilTime &t);

// What a module routine is told: the local date and time of day, and the day
// of the week it answers (a holiday's weekday on a holiday, else the date's).
struct ClockMoment {
    CivilTime local;
    int day_of_week = 4;
};

class TimeZone;

class HostClock {
public:
    using Millis = int64_t;  // host milliseconds

    // Each setter restarts host time at 0; timers already set keep their
    // host due times, so set the clock before anything is scheduled.
    void use_wall();
    // SPEED must be 1 or more; throws std::invalid_argument otherwise.
    void use_settable(const CivilTime &start, double speed);
    void use_manual(const CivilTime &start);

    ClockMode mode() const { return mode_; }
    double speed() const { return speed_; }

    // Host time now, milliseconds since the clock was set; never goes back.
    Millis now() const;
    // The local date and time of day the module sees: the held moment's
    // while a MomentHold exists, else read now.
    CivilTime time_of_day() const;
    // The same with the day of the week answered.
    ClockMoment moment() const;
    // The day of the week answered on DATE's date: the holiday's weekday on a
    // holiday, else DATE's own weekday (which DATE must carry, as
    // add_seconds and parse_moment fill it in).
    int day_of_week_on(const CivilTime &date) const;

    // The zone the time of day follows; the machine's until set. A settable
    // or manual clock keeps its local start moment in the new zone.
    void set_zone(const TimeZone &zone);
    std::string zone_name() const { return zone_name_; }
    // The holidays day_of_week answers.
    void set_holidays(std::vector<Holiday> holidays) { holidays_.set(std::move(holidays)); }
    const HolidayCalendar &holidays() const { return holidays_; }

    // Tests: every reading of the time of day (not the held moment) moves
    // the time of day on by SECONDS afterwards, as a clock that never stands
    // still; host time is not moved. 0 (the default) turns it off.
    void set_seconds_per_read(int64_t seconds) { seconds_per_read_ = seconds; }
    // How often the time of day was read (held moments not counted).
    int64_t reads() const { return reads_; }

    // Manual mode: moves host time (and the time of day) on by MS >= 0.
    // Throws std::logic_error in the other modes.
    void advance(Millis ms);
    // Shifts the time of day by SECONDS without moving host time, as a clock
    // correction or a DST change does; timers are not affected.
    void step_time_of_day(int64_t seconds);

    // Real milliseconds until host time reaches DUE: 0 when it already has;
    // -1 in manual mode, where waiting never brings it nearer.
    int64_t real_wait_until(Millis due) const;

private:
    friend class MomentHold;
    int64_t utc_now() const;
    ClockMoment read_moment() const;

    ClockMode mode_ = ClockMode::wall;
    double speed_ = 1.0;
    int64_t steady_start_ns_ = 0;   // steady clock when set (wall, settable)
    Millis manual_now_ = 0;         // manual mode host time
    CivilTime start_;               // settable, manual: the time of day at host time 0
    int64_t start_utc_ = 0;         // the same as a UTC second of the zone
    mutable int64_t day_shift_ = 0; // seconds of step_time_of_day (and of reads)
    std::string zone_name_;         // empty: the machine's zone
    HolidayCalendar holidays_;
    int64_t seconds_per_read_ = 0;
    mutable int64_t reads_ = 0;
    int hold_depth_ = 0;
    std::optional<ClockMoment> held_;
};

// Holds CLOCK's moment from its construction until the outermost hold ends.
class MomentHold {
public:
    explicit MomentHold(HostClock &clock);
    ~MomentHold();
    MomentHold(const MomentHold &) = delete;
    MomentHold &operator=(const MomentHold &) = delete;

private:
    HostClock &clock_;
};

// The current host's clock (core/host_context.h), used by the C binding, the
// event loop and the host. Starts in wall mode.
HostClock &host_clock();

// The text format_time hands the module ("HH:MM:SS" and a zero), kept with
// the current host's clock until the next call.
std::array<char, 9> &formatted_time_text();

}  // namespace bbshost
