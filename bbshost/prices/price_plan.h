// price_plan.h - one line's price plan as a module announced it: the price
// from the moment of the announcement on, and each change through the week
// ahead. The plan covers one week and repeats from week to week, so it
// answers for any moment of the week: the step in force then, and the next
// change after it.
//
// Moments are minutes of the week, 0 (Sunday 00:00) .. 10079 (Saturday
// 23:59). A step's figure is the price in credits per minute, or nothing
// when the module's plan says nothing from that step on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velko/host/session.h"

namespace bbshost {

inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kMinutesPerWeek = 7 * kMinutesPerDay;

struct PriceStep {
    int week_minute = 0;            // when the step begins
    std::optional<int32_t> figure;  // credits per minute; nothing: not known
    bool operator==(const PriceStep &) const = default;
};

// DAY (0 Sunday .. 6) and MINUTE of the day as a minute of the week.
int week_minute(int day, int minute);

class PricePlan {
public:
    // The plan of ENTRIES as announce_price_plan hands them over. Throws
    // std::invalid_argument naming the first entry that is not one: no
    // entries or more than PRICE_PLAN_MAX_ENTRIES; a day or minute out of
    // range; a figure below 0 other than PRICE_PLAN_UNKNOWN; a first step not
    // known, or a step after one that is not known; steps not in the order
    // of the week from the first, or a step a week or more after it.
    explicit PricePlan(std::span<const PricePlanEntry> entries);

    const std::vector<PriceStep> &steps() const { return steps_; }

    // The index of the step in force at WEEK_MINUTE (any minute of the
    // week): the last step at or before it, counting from the first step.
    std::size_t step_at(int week_minute) const;
    std::optional<int32_t> figure_at(int week_minute) const { return steps_[step_at(week_minute)].figure; }
    // The first step after WEEK_MINUTE whose figure differs from the one in
    // force then, going on round the week; nothing when the figure is the
    // same all week.
    std::optional<PriceStep> next_change(int week_minute) const;

private:
    // Minutes from the first step to MINUTE, 0 .. kMinutesPerWeek - 1.
    int since_start(int minute) const;

    std::vector<PriceStep> steps_;
};

}  // namespace bbshost
