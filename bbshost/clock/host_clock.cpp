// host_clock.cpp - the host clock of host_clock.h: host time for the timers and
// the time of day for the module, in wall, settable and manual modes.
#include "bbshost/clock/host_clock.h"

#include "bbshost/clock/time_zone.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include <fmt/format.h>

#include "bbshost/core/host_context.h"

namespace bbshost {
namespace {

int64_t steady_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so that a leap day is the last day
    // of its counting year and shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is moved down first to land in the right
    // 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March as 0; the 153 / 5 term yields the uneven month lengths.
    // 25 December: month index 9, 1379 / 5 = 275, plus 24 gives 299.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, so 1970-01-01
    // itself comes out as 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilTime civil_from_seconds(int64_t total) {
    int64_t days = total / 86400;
    int64_t rest = total % 86400;
    // Before 1970 the remainder is negative; borrowing a day makes it a time of day. A total of -1
    // becomes day -1 with 86399 seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year doesn't spill
    // into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    CivilTime t;
    t.year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    // The remainder can be negative before 1970: day -5 gives -1, which becomes 6, Saturday.
    const int64_t wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
    t.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);
    return t;
}

}  // namespace

int64_t civil_seconds(const CivilTime &t) {
    return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

namespace {

bool two_digits(std::string_view text, size_t at, int &value) {
    if (at + 2 > text.size()) return false;
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // M must be 1 .. 12, as it indexes the table unchecked.
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

}  // namespace

std::optional<CivilTime> parse_moment(std::string_view text) {
    // YYYY-MM-DD HH:MM:SS
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    int y1 = 0, y2 = 0;
    CivilTime t;
    if (!two_digits(text, 0, y1) || !two_digits(text, 2, y2) || !two_digits(text, 5, t.month) ||
        !two_digits(text, 8, t.day) || !two_digits(text, 11, t.hour) || !two_digits(text, 14, t.minute) ||
        !two_digits(text, 17, t.second))
        return std::nullopt;
    t.year = y1 * 100 + y2;
    // The month range is tested before days_in_month is called, and the short circuit keeps a bad
    // month from reaching its table.
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    // The round trip through seconds leaves date and time as they were and fills in the weekday.
    return civil_from_seconds(civil_seconds(t));
}

std::string format_moment(const CivilTime &m) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", m.year, m.month, m.day, m.hour, m.minute, m.second);
}

CivilTime add_seconds(const CivilTime &moment, int64_t seconds) {
    return civil_from_seconds(civil_seconds(moment) + seconds);
}

void HostClock::use_wall() {
    mode_ = ClockMode::wall;
    speed_ = 1.0;
    steady_start_ns_ = steady_ns();
    manual_now_ = 0;
    day_shift_ = 0;
}

void HostClock::use_settable(const CivilTime &start, double speed) {
    // Written as a negated comparison so that NaN fails too. The check precedes every assignment,
    // so a refused speed leaves the clock as it was.
    if (!(speed >= 1.0) || !std::isfinite(speed))
        throw std::invalid_argument(fmt::format("clock speed {} is not a number of 1 or more", speed));
    mode_ = ClockMode::settable;
    speed_ = speed;
    start_ = start;
    // The local start is turned into a UTC second once; elapsed host seconds are then added in
    // UTC, and the zone is applied only when a moment is read.
    start_utc_ = TimeZone::checked(zone_name_).utc_of(start);
    steady_start_ns_ = steady_ns();
    manual_now_ = 0;
    day_shift_ = 0;
}

void HostClock::use_manual(const CivilTime &start) {
    mode_ = ClockMode::manual;
    speed_ = 1.0;
    start_ = start;
    start_utc_ = TimeZone::checked(zone_name_).utc_of(start);
    manual_now_ = 0;
    day_shift_ = 0;
}

void HostClock::set_zone(const TimeZone &zone) {
    zone_name_ = zone.name();
    // Recomputed so the local start keeps its reading in the new zone. Wall mode takes UTC from
    // the system and has no start to convert.
    if (mode_ != ClockMode::wall) start_utc_ = zone.utc_of(start_);
}

HostClock::Millis HostClock::now() const {
    if (mode_ == ClockMode::manual) return manual_now_;
    const double elapsed_ns = static_cast<double>(steady_ns() - steady_start_ns_);
    // Nanoseconds to milliseconds, scaled by speed: 2.5 real seconds at speed 60 give 150000.
    return static_cast<Millis>(elapsed_ns * speed_ / 1e6);
}

int64_t HostClock::utc_now() const {
    // Uses the system clock rather than the steady one, so system clock corrections show in the
    // time of day while now() is unaffected.
    if (mode_ == ClockMode::wall) return static_cast<int64_t>(std::time(nullptr)) + day_shift_;
    return start_utc_ + now() / 1000 + day_shift_;
}

ClockMoment HostClock::read_moment() const {
    ClockMoment m;
    m.local = TimeZone::checked(zone_name_).answered_time(utc_now());
    m.day_of_week = day_of_week_on(m.local);
    ++reads_;
    // Applied after the moment is computed, so this reading is unshifted and the next one sees the
    // step.
    if (seconds_per_read_ != 0) day_shift_ += seconds_per_read_;
    return m;
}

ClockMoment HostClock::moment() const { return held_ ? *held_ : read_moment(); }

int HostClock::day_of_week_on(const CivilTime &date) const {
    if (holidays_.holidays().empty()) return date.weekday;
    // The first 10 characters of the formatted moment are the "YYYY-MM-DD" key the calendar is
    // sorted by.
    return holidays_.answered_weekday(format_moment(date).substr(0, 10)).value_or(date.weekday);
}

CivilTime HostClock::time_of_day() const { return moment().local; }

MomentHold::MomentHold(HostClock &clock) : clock_(clock) {
    // Only the outermost hold reads the clock; nested holds just raise the depth and share its
    // moment.
    if (clock_.hold_depth_++ == 0) clock_.held_ = clock_.read_moment();
}

MomentHold::~MomentHold() {
    if (--clock_.hold_depth_ == 0) clock_.held_.reset();
}

void HostClock::advance(Millis ms) {
    if (mode_ != ClockMode::manual) throw std::logic_error("the host clock can only be advanced in manual mode");
    // Refusing negative steps keeps manual host time from going back.
    if (ms < 0) throw std::invalid_argument("the host clock cannot be advanced by a negative time");
    manual_now_ += ms;
}

void HostClock::step_time_of_day(int64_t seconds) { day_shift_ += seconds; }

int64_t HostClock::real_wait_until(Millis due) const {
    if (mode_ == ClockMode::manual) return -1;
    const Millis left = due - now();
    if (left <= 0) return 0;
    // Rounded up so the wait doesn't end before DUE: 10 host ms left at speed 60 is 0.17 real ms
    // and gives 1, where truncation would give 0, the answer for a time already reached.
    return static_cast<int64_t>(std::ceil(static_cast<double>(left) / speed_));
}

namespace {

struct ClockState final : ServiceState {
    // use_wall records the steady clock's reading, without which host time would not start at 0.
    ClockState() { clock.use_wall(); }
    HostClock clock;
    std::array<char, 9> time_text{};  // format_time's answer
};

}  // namespace

HostClock &host_clock() { return host_context().get<ClockState>(Service::clock).clock; }

std::array<char, 9> &formatted_time_text() { return host_context().get<ClockState>(Service::clock).time_text; }

}  // namespace bbshost
