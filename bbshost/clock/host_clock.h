// host_clock.h - the host's clock: one clock per host that gives the
// timers a monotonic host time and the module its time of day.
//
// Host time is counted in milliseconds from the moment the clock was set. In
// wall mode it follows the system's steady clock, and the time of day is the
// real local time, so a DST change or a clock correction moves the time of day
// the module sees but never a timer. In settable mode host time runs SPEED
// times faster than the steady clock and the time of day is START plus the
// host time elapsed. In manual mode (tests) host time moves only by advance().
// Civil arithmetic on START ignores time zones: the start moment is a local
// time and every host second adds one second to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    // The local date and time of day the module sees.
    CivilTime time_of_day() const;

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
    ClockMode mode_ = ClockMode::wall;
    double speed_ = 1.0;
    int64_t steady_start_ns_ = 0;   // steady clock when set (wall, settable)
    Millis manual_now_ = 0;         // manual mode host time
    CivilTime start_;               // settable, manual: the time of day at host time 0
    int64_t day_shift_ = 0;         // seconds of step_time_of_day
};

// The current host's clock (core/host_context.h), used by the C binding, the
// event loop and the host. Starts in wall mode.
HostClock &host_clock();

}  // namespace bbshost
