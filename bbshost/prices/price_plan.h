// price_plan.h - one line's price plan as a module announced it: the price
// from the moment of the announcement on, and each change through the week
// ahead. After that week the plan repeats from week to week, so it answers
// for any moment: the step in force then, and the next change after it.
//
// Moments are minutes of the local time of day counted from 00:00 of the
// plan's first date (day 0 of its entries): day * 1440 + minute of the day.
// They are minutes of the calendar and the clock's time of day, as the
// modules see them: a date the host keeps as a holiday is one day like any
// other (its prices are the module's business), and a day the zone shortens
// or lengthens still has 1440 minutes by the time of day. A step's figure is
// the price in credits per minute, or nothing when the module's plan says
// nothing from that step on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbs/host_session.h"

namespace bbshost {

inline constexpr int kMinutesPerDay = 1440;
inline constexpr int kMinutesPerWeek = 7 * kMinutesPerDay;

struct PriceStep {
    int minute = 0;                 // when the step begins, from day 0 00:00
    std::optional<int32_t> figure;  // credits per minute; nothing: not known
    bool operator==(const PriceStep &) const = default;
};

class PricePlan {
public:
    // The plan of ENTRIES as announce_price_plan hands them over, its day 0
    // being the date of FIRST_DAY (its time of day is not used). Throws
    // std::invalid_argument naming the first entry that is not one: no
    // entries or more than PRICE_PLAN_MAX_ENTRIES; a day (0 .. 7) or minute
    // out of range; a figure below 0 other than PRICE_PLAN_UNKNOWN; a first
    // step not known, or a step after one that is not known; steps not in
    // time order from the first, or a step a week or more after it.
    PricePlan(std::span<const PricePlanEntry> entries, const CivilTime &first_day);

    const std::vector<PriceStep> &steps() const { return steps_; }

    // LOCAL (a local date and time of day) as a moment of the plan; before
    // day 0 it is negative.
    int minute_of(const CivilTime &local) const;
    // The weekday of the date of MINUTE, 0 Sunday .. 6 Saturday (the date's
    // own, not a holiday's).
    int weekday_of(int minute) const;

    // The index of the step in force at MINUTE (any moment): the last step at
    // or before it, counting from the first step and round the week.
    std::size_t step_at(int minute) const;
    std::optional<int32_t> figure_at(int minute) const { return steps_[step_at(minute)].figure; }
    // The first change after MINUTE whose figure differs from the one in
    // force then, going on round the week, with the moment it comes (after
    // MINUTE, less than a week on); nothing when the figure is the same all
    // week.
    std::optional<PriceStep> next_change(int minute) const;
    // The moment MINUTE + the minutes from it to STEP_MINUTE (a step's
    // moment) going forward round the week: 1 .. a week on.
    int next_time_at(int minute, int step_minute) const;

private:
    // Minutes from the first step to MINUTE, 0 .. kMinutesPerWeek - 1.
    int since_start(int minute) const;

    std::vector<PriceStep> steps_;
    int64_t first_day_ = 0;  // day 0 as days since 1970-01-01
    int first_weekday_ = 4;  // its weekday
};

}  // namespace bbshost
