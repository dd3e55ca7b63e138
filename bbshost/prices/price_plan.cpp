// price_plan.cpp - a line's price plan for the week (price_plan.h).
#include "bbshost/prices/price_plan.h"

#include <fmt/format.h>

#include <stdexcept>

namespace bbshost {
namespace {

constexpr int kLastDay = 7;  // the same weekday a week on

// The calendar day of T's date, days since 1970-01-01.
int64_t day_number(const CivilTime &t) {
    CivilTime date = t;
    date.hour = date.minute = date.second = 0;
    return civil_seconds(date) / 86400;
}

int floor_div(int value, int by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

}  // namespace

PricePlan::PricePlan(std::span<const PricePlanEntry> entries, const CivilTime &first_day)
    : first_day_(day_number(first_day)), first_weekday_(first_day.weekday) {
    if (entries.empty() || entries.size() > PRICE_PLAN_MAX_ENTRIES)
        throw std::invalid_argument(
            fmt::format("a price plan has 1 to {} steps, not {}", int(PRICE_PLAN_MAX_ENTRIES), entries.size()));
    int last_since = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PricePlanEntry &entry = entries[i];
        if (entry.day < 0 || entry.day > kLastDay || entry.minute < 0 || entry.minute >= kMinutesPerDay)
            throw std::invalid_argument(fmt::format("step {}: day {} minute {} is no moment of the week ahead", i + 1,
                                                    entry.day, entry.minute));
        if (entry.figure < 0 && entry.figure != PRICE_PLAN_UNKNOWN)
            throw std::invalid_argument(fmt::format("step {}: a price of {} credits per minute", i + 1, entry.figure));
        if (!steps_.empty() && !steps_.back().figure)
            throw std::invalid_argument(fmt::format("step {}: comes after a step whose price is not known", i + 1));
        if (i == 0 && entry.figure == PRICE_PLAN_UNKNOWN)
            throw std::invalid_argument("step 1: the price now is not known");
        PriceStep step{entry.day * kMinutesPerDay + entry.minute, std::nullopt};
        if (entry.figure != PRICE_PLAN_UNKNOWN) step.figure = entry.figure;
        if (i > 0 && step.minute - steps_.front().minute >= kMinutesPerWeek)
            throw std::invalid_argument(fmt::format(
                "step {}: day {} minute {} is a week or more after the first step", i + 1, entry.day, entry.minute));
        steps_.push_back(step);
        const int since = step.minute - steps_.front().minute;
        if (since <= last_since)
            throw std::invalid_argument(fmt::format("step {}: day {} minute {} is not after the step before it", i + 1,
                                                    entry.day, entry.minute));
        last_since = since;
    }
}

int PricePlan::minute_of(const CivilTime &local) const {
    return static_cast<int>(day_number(local) - first_day_) * kMinutesPerDay + local.hour * 60 + local.minute;
}

int PricePlan::weekday_of(int minute) const {
    return ((first_weekday_ + floor_div(minute, kMinutesPerDay)) % 7 + 7) % 7;
}

int PricePlan::since_start(int minute) const {
    return ((minute - steps_.front().minute) % kMinutesPerWeek + kMinutesPerWeek) % kMinutesPerWeek;
}

std::size_t PricePlan::step_at(int minute) const {
    const int since = since_start(minute);
    std::size_t found = 0;
    for (std::size_t i = 1; i < steps_.size() && since_start(steps_[i].minute) <= since; ++i) found = i;
    return found;
}

int PricePlan::next_time_at(int minute, int step_minute) const {
    int ahead = ((step_minute - minute) % kMinutesPerWeek + kMinutesPerWeek) % kMinutesPerWeek;
    if (ahead == 0) ahead = kMinutesPerWeek;
    return minute + ahead;
}

std::optional<PriceStep> PricePlan::next_change(int minute) const {
    const std::size_t now = step_at(minute);
    const std::optional<int32_t> figure = steps_[now].figure;
    for (std::size_t k = 1; k < steps_.size(); ++k) {
        const PriceStep &step = steps_[(now + k) % steps_.size()];
        if (step.figure != figure) return PriceStep{next_time_at(minute, step.minute), step.figure};
    }
    return std::nullopt;
}

}  // namespace bbshost
