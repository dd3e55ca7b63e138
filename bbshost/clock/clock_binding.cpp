// clock_binding.cpp - the clock services a module calls: time_now,
// format_time, parse_time, day_of_week and day_of_week_ahead, all read from
// the host clock's moment (inside a routine, the one moment of that routine
// call).
//
// A packed time is hours << 11 | minutes << 5 | seconds / 2. parse_time gives
// it as a 16-bit value, so times from 16:00 on read as negative numbers when
// taken as signed; -1 (0xFFFF, hour 31) is never a time of day.
#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbs/host_session.h"

namespace {

uint16_t pack(int hours, int minutes, int seconds) {
    return static_cast<uint16_t>(hours << 11 | minutes << 5 | seconds / 2);
}

// Two digits at TEXT[AT] no greater than MAX; -1 otherwise.
int field(const char *text, size_t at, int max) {
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    const int value = (a - '0') * 10 + (b - '0');
    return value <= max ? value : -1;
}

}  // namespace

extern "C" {

uint16_t time_now(void) {
    bbshost::trace_call("time_now");
    const bbshost::CivilTime t = bbshost::host_clock().moment().local;
    return pack(t.hour, t.minute, t.second);
}

const char *format_time(uint16_t packed) {
    bbshost::trace_callf("format_time", "{}", packed);
    std::array<char, 9> &text = bbshost::formatted_time_text();
    std::snprintf(text.data(), text.size(), "%02u:%02u:%02u", static_cast<unsigned>(packed >> 11),
                  static_cast<unsigned>((packed >> 5) & 0x3f), static_cast<unsigned>((packed & 0x1f) * 2));
    return text.data();
}

int16_t parse_time(const char *text) {
    bbshost::trace_call("parse_time", text ? text : "(null)");
    if (text == nullptr) return -1;
    const size_t length = std::strlen(text);
    if (length != 5 && length != 8) return -1;
    if (text[2] != ':' || (length == 8 && text[5] != ':')) return -1;
    const int hours = field(text, 0, 23);
    const int minutes = field(text, 3, 59);
    const int seconds = length == 8 ? field(text, 6, 59) : 0;
    if (hours < 0 || minutes < 0 || seconds < 0) return -1;
    return static_cast<int16_t>(pack(hours, minutes, seconds));
}

int16_t day_of_week(void) {
    bbshost::trace_call("day_of_week");
    return static_cast<int16_t>(bbshost::host_clock().moment().day_of_week);
}

int16_t day_of_week_ahead(int16_t days) {
    bbshost::trace_callf("day_of_week_ahead", "{}", days);
    if (days < 0 || days > DAY_OF_WEEK_AHEAD_MAX) return DAY_OF_WEEK_AHEAD_NONE;
    const bbshost::HostClock &clock = bbshost::host_clock();
    const bbshost::ClockMoment now = clock.moment();
    if (days == 0) return static_cast<int16_t>(now.day_of_week);
    // Noon of today's date, DAYS days on: a date of the calendar, whatever
    // the zone does to the hours between.
    bbshost::CivilTime noon = now.local;
    noon.hour = 12;
    noon.minute = 0;
    noon.second = 0;
    const bbshost::CivilTime date = bbshost::add_seconds(noon, int64_t{days} * 86400);
    return static_cast<int16_t>(clock.day_of_week_on(date));
}

}
