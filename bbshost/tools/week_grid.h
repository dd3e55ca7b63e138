// week_grid.h - what `bbshost rates` shows of a line's tariff (tariff.h):
// the week as a grid of time bands by day, the price for a class at a moment
// with its next change, and the cost of a call across price changes. Texts
// end lines with '\n'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/tools/tariff.h"

namespace bbshost {

// The tariff's rates by time of day (rows) and weekday (columns, Sunday
// first): each row is a band of the day within which no day's rate changes,
// and neighbouring rows differ on some day. A cell is the rate in force at
// that time on the date of the week ahead that falls on that weekday (a
// moment before the start on the start's own date is seen a week on), so a
// date the host keeps as a holiday shows the rates the module charges on it;
// nothing where the tariff does not know it.
struct WeekGrid {
    struct Row {
        int from = 0;  // minute of the day the band begins
        int to = 0;    // minute of the day it ends (1440: midnight)
        std::array<std::optional<int32_t>, 7> rates{};
    };
    std::vector<Row> rows;
};

WeekGrid week_grid(const Tariff &tariff);

// "Mon 2024-03-04 10:00".
std::string moment_label(const CivilTime &moment);

// The grid as text, under a heading naming the group and the week:
//   Channel group 1: rates in force through the week from Mon 2024-03-04 10:00
//     From   To        Sun    Mon    Tue    Wed    Thu    Fri    Sat
//     00:00  00:01       1      1      2      2      2      2      2
// A cell not known shows "?".
std::string week_grid_text(const Tariff &tariff, const CivilTime &at);

// The price for the class asked for at AT, and its next change:
//   "Class VIP on channel group 1 at Mon 2024-03-04 10:00: rate 4 + surcharge
//    2, 24 credits per minute, until Mon 18:00, then 16."
// A class moved by the module says so ("Class NORMAL, charged as LOCAL on
// this group, ..."); a barred class that its callers are turned away.
std::string class_price_text(const Tariff &tariff, const std::string &asked_class, const CivilTime &at);

// The cost of a call of MINUTES minutes from AT: one part per stretch of one
// price per minute, each minute at the price in force at its start.
struct CallCost {
    struct Part {
        CivilTime from;
        CivilTime to;
        int64_t minutes = 0;
        int32_t per_minute = 0;
        int64_t cost = 0;
    };
    std::vector<Part> parts;
    int64_t total = 0;
    // When the tariff stops knowing the price during the call: the minutes
    // from AT that were priced (the parts), less than asked.
    std::optional<int64_t> known_minutes;
};

inline constexpr int64_t kLongestCall = 1000000;  // minutes a cost query may ask for

// Throws std::invalid_argument for MINUTES outside 1 .. kLongestCall.
CallCost call_cost(const Tariff &tariff, const CivilTime &at, int64_t minutes);
std::string call_cost_text(const Tariff &tariff, const std::string &asked_class, const CivilTime &at,
                           int64_t minutes);

}  // namespace bbshost
