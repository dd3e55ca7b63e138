// tariff.cpp - a line's tariff for the week ahead (tariff.h).
#include "bbshost/tools/tariff.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace bbshost {
namespace {

// The steps' per-minute figures as price plan entries, after the checks that
// come before the plan's own.
std::vector<PricePlanEntry> plan_entries(const TariffHead &head, std::span<const TariffStep> steps) {
    if (steps.empty() || steps.size() > TARIFF_MAX_STEPS)
        throw std::invalid_argument(
            fmt::format("a tariff has 1 to {} steps, not {}", int(TARIFF_MAX_STEPS), steps.size()));
    if (head.status != TARIFF_CHARGED && head.status != TARIFF_BARRED)
        throw std::invalid_argument(fmt::format("status {} is neither charged (1) nor barred (2)", head.status));
    // strnlen stops at the array's size, so a result equal to that size means no NUL was found.
    if (strnlen(head.class_name, sizeof head.class_name) == sizeof head.class_name)
        throw std::invalid_argument("the class name has no terminator");
    std::vector<PricePlanEntry> entries;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TariffStep &step = steps[i];
        // A step of unknown price skips the sign checks, as its rate and surcharge are dropped by
        // the constructor.
        if (step.per_minute != TARIFF_UNKNOWN && (step.rate < 0 || step.surcharge < 0 || step.per_minute < 0))
            throw std::invalid_argument(fmt::format("step {}: rate {}, surcharge {}, {} credits per minute", i + 1,
                                                    step.rate, step.surcharge, step.per_minute));
        entries.push_back({step.day, step.minute, step.per_minute == TARIFF_UNKNOWN ? int32_t(PRICE_PLAN_UNKNOWN)
                                                                                     : step.per_minute});
    }
    return entries;
}

}  // namespace

// Members are built in the order the class declares them, so class_name_ is copied before
// plan_entries has checked the terminator; the strnlen bound keeps that copy inside the array.
Tariff::Tariff(const TariffHead &head, std::span<const TariffStep> steps, const CivilTime &asked_on)
    : group_(head.group),
      barred_(head.status == TARIFF_BARRED),
      class_name_(head.class_name, strnlen(head.class_name, sizeof head.class_name)),
      plan_(plan_entries(head, steps), asked_on) {
    // Relies on the plan holding one step per entry in the same order, so index i means the same
    // step in both. Taking the minute from the plan keeps at() and next_change() on its time
    // scale.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        TariffBand band{plan_.steps()[i].minute, std::nullopt};
        if (plan_.steps()[i].figure) band.price = TariffPrice{steps[i].rate, steps[i].surcharge, steps[i].per_minute};
        steps_.push_back(band);
    }
}

// Walks the steps after the current one, wrapping past the last, and compares each with the price
// in force now. With prices A, A, B and the first in force, the second is passed over and the
// third returned. A different rate or surcharge counts as a change even at equal credits per
// minute, and so does a step of unknown price. With a single step the loop does not run.
std::optional<TariffBand> Tariff::next_change(int minute) const {
    const std::size_t now = plan_.step_at(minute);
    for (std::size_t k = 1; k < steps_.size(); ++k) {
        const TariffBand &band = steps_[(now + k) % steps_.size()];
        if (band.price != steps_[now].price) return TariffBand{plan_.next_time_at(minute, band.minute), band.price};
    }
    return std::nullopt;
}

// Unlike next_change, this counts steps that repeat the current price.
int Tariff::minutes_to_next_step(int minute) const {
    int best = kMinutesPerWeek;
    for (const TariffBand &band : steps_) best = std::min(best, plan_.next_time_at(minute, band.minute) - minute);
    return best;
}

}  // namespace bbshost
