// price_plan.cpp - a line's price plan for the week (price_plan.h).
#include "bbshost/prices/price_plan.h"

#include <fmt/format.h>

#include <stdexcept>

namespace bbshost {

int week_minute(int day, int minute) { return day * kMinutesPerDay + minute; }

PricePlan::PricePlan(std::span<const PricePlanEntry> entries) {
    if (entries.empty() || entries.size() > PRICE_PLAN_MAX_ENTRIES)
        throw std::invalid_argument(
            fmt::format("a price plan has 1 to {} steps, not {}", int(PRICE_PLAN_MAX_ENTRIES), entries.size()));
    int last_since = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PricePlanEntry &entry = entries[i];
        if (entry.day < 0 || entry.day > 6 || entry.minute < 0 || entry.minute >= kMinutesPerDay)
            throw std::invalid_argument(
                fmt::format("step {}: day {} minute {} is no moment of the week", i + 1, entry.day, entry.minute));
        if (entry.figure < 0 && entry.figure != PRICE_PLAN_UNKNOWN)
            throw std::invalid_argument(fmt::format("step {}: a price of {} credits per minute", i + 1, entry.figure));
        if (!steps_.empty() && !steps_.back().figure)
            throw std::invalid_argument(fmt::format("step {}: comes after a step whose price is not known", i + 1));
        if (i == 0 && entry.figure == PRICE_PLAN_UNKNOWN)
            throw std::invalid_argument("step 1: the price now is not known");
        PriceStep step{week_minute(entry.day, entry.minute), std::nullopt};
        if (entry.figure != PRICE_PLAN_UNKNOWN) step.figure = entry.figure;
        steps_.push_back(step);
        const int since = since_start(step.week_minute);
        if (since <= last_since)
            throw std::invalid_argument(
                fmt::format("step {}: day {} minute {} is not after the step before it within the week", i + 1,
                            entry.day, entry.minute));
        last_since = since;
    }
}

int PricePlan::since_start(int minute) const {
    return ((minute - steps_.front().week_minute) % kMinutesPerWeek + kMinutesPerWeek) % kMinutesPerWeek;
}

std::size_t PricePlan::step_at(int minute) const {
    const int since = since_start(minute);
    std::size_t found = 0;
    for (std::size_t i = 1; i < steps_.size() && since_start(steps_[i].week_minute) <= since; ++i) found = i;
    return found;
}

std::optional<PriceStep> PricePlan::next_change(int minute) const {
    const std::size_t now = step_at(minute);
    const std::optional<int32_t> figure = steps_[now].figure;
    for (std::size_t k = 1; k < steps_.size(); ++k) {
        const PriceStep &step = steps_[(now + k) % steps_.size()];
        if (step.figure != figure) return step;
    }
    return std::nullopt;
}

}  // namespace bbshost
