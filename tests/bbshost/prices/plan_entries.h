// plan_entries.h - writing a price plan's entries in the prices tests: an
// entry from its day, minute and figure, minutes of the day from hours, and
// minutes from the plan's start.
#pragma once

#include <cstdint>

#include "bbshost/prices/price_plan.h"

namespace bbshost::test {

// The entry at MINUTE of DAY (0: the plan's first day) with FIGURE.
inline PricePlanEntry entry(int day, int minute, int32_t figure) {
    PricePlanEntry e{};
    e.day = static_cast<int16_t>(day);
    e.minute = static_cast<int16_t>(minute);
    e.figure = figure;
    return e;
}

// The minute of the day at HOURS:MINUTES.
constexpr int h(int hours, int minutes = 0) { return hours * 60 + minutes; }

// The minute from the plan's start at MINUTE of DAY.
constexpr int at(int day, int minute) { return day * kMinutesPerDay + minute; }

}  // namespace bbshost::test
