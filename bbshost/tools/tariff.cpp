// tariff.cpp - a line's tariff for the week (tariff.h).
#include "bbshost/tools/tariff.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

#include "bbshost/prices/price_plan.h"

namespace bbshost {

Tariff::Tariff(const TariffHead &head, std::span<const TariffStep> steps) {
    if (steps.empty() || steps.size() > TARIFF_MAX_STEPS)
        throw std::invalid_argument(
            fmt::format("a tariff has 1 to {} steps, not {}", int(TARIFF_MAX_STEPS), steps.size()));
    if (head.status != TARIFF_CHARGED && head.status != TARIFF_BARRED)
        throw std::invalid_argument(fmt::format("status {} is neither charged (1) nor barred (2)", head.status));
    const std::size_t name_length = strnlen(head.class_name, sizeof head.class_name);
    if (name_length == sizeof head.class_name)
        throw std::invalid_argument("the class name has no terminator");
    group_ = head.group;
    barred_ = head.status == TARIFF_BARRED;
    class_name_.assign(head.class_name, name_length);
    int last_since = -1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TariffStep &step = steps[i];
        if (step.day < 0 || step.day > 6 || step.minute < 0 || step.minute >= kMinutesPerDay)
            throw std::invalid_argument(
                fmt::format("step {}: day {} minute {} is no moment of the week", i + 1, step.day, step.minute));
        if (!steps_.empty() && !steps_.back().price)
            throw std::invalid_argument(fmt::format("step {}: comes after a step that is not known", i + 1));
        TariffBand band{week_minute(step.day, step.minute), std::nullopt};
        if (step.per_minute == TARIFF_UNKNOWN) {
            if (i == 0) throw std::invalid_argument("step 1: the price at the moment asked for is not known");
        } else {
            if (step.rate < 0 || step.surcharge < 0 || step.per_minute < 0)
                throw std::invalid_argument(fmt::format("step {}: rate {}, surcharge {}, {} credits per minute",
                                                        i + 1, step.rate, step.surcharge, step.per_minute));
            band.price = TariffPrice{step.rate, step.surcharge, step.per_minute};
        }
        steps_.push_back(band);
        const int since = since_start(band.week_minute);
        if (since <= last_since)
            throw std::invalid_argument(fmt::format(
                "step {}: day {} minute {} is not after the step before it within the week", i + 1, step.day,
                step.minute));
        last_since = since;
    }
}

int Tariff::since_start(int minute) const {
    return ((minute - steps_.front().week_minute) % kMinutesPerWeek + kMinutesPerWeek) % kMinutesPerWeek;
}

const TariffBand &Tariff::at(int minute) const {
    const int since = since_start(minute);
    std::size_t found = 0;
    for (std::size_t i = 1; i < steps_.size() && since_start(steps_[i].week_minute) <= since; ++i) found = i;
    return steps_[found];
}

std::optional<TariffBand> Tariff::next_change(int minute) const {
    const std::optional<TariffPrice> now = at(minute).price;
    const int since = since_start(minute);
    // Steps after MINUTE first, then round the week from the first.
    for (std::size_t pass = 0; pass < 2; ++pass)
        for (const TariffBand &band : steps_) {
            const bool after = since_start(band.week_minute) > since;
            if ((pass == 0) != after) continue;
            if (band.price != now) return band;
        }
    return std::nullopt;
}

}  // namespace bbshost
