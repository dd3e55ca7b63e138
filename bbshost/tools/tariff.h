// tariff.h - one line's tariff as a module reported it to the host's tools
// (report_tariff, host_module_tools.h): what a caller of one class is charged
// on one channel group from the moment asked for, and each change through the
// week ahead. Its moments are those of a price plan (price_plan.h): minutes
// from 00:00 of the date asked on, day * 1440 + minute of the day. After the
// week ahead the tariff repeats from week to week, so it answers for any
// moment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bbs/host_module_tools.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/prices/price_plan.h"

namespace bbshost {

struct TariffPrice {
    int32_t rate = 0;        // the module's own unit
    int32_t surcharge = 0;   // what the class adds, same unit
    int32_t per_minute = 0;  // credits per minute
    bool operator==(const TariffPrice &) const = default;
};

struct TariffBand {
    int minute = 0;                    // when the step begins (a moment of the tariff)
    std::optional<TariffPrice> price;  // nothing: not known from here on
};

class Tariff {
public:
    // The tariff of HEAD and STEPS as report_tariff hands them over, asked on
    // the date of ASKED_ON (its time of day is not used). Throws
    // std::invalid_argument naming the first fault: no steps or more than
    // TARIFF_MAX_STEPS; a status that is neither TARIFF_CHARGED nor
    // TARIFF_BARRED; a class name without its terminator; a figure below 0
    // (other than a per_minute of TARIFF_UNKNOWN); and what a price plan of
    // the per-minute figures may not be (PricePlan): a day (0 .. 7) or minute
    // out of range, a first step not known or a step after one that is not
    // known, steps not in time order or a week or more after the first.
    Tariff(const TariffHead &head, std::span<const TariffStep> steps, const CivilTime &asked_on);

    int16_t group() const { return group_; }
    bool barred() const { return barred_; }
    // The class the line charges (after the module's class maps).
    const std::string &class_name() const { return class_name_; }
    const std::vector<TariffBand> &steps() const { return steps_; }
    // The per-minute figures as a price plan: its moments and weekdays.
    const PricePlan &plan() const { return plan_; }

    // The step in force at MINUTE (any moment).
    const TariffBand &at(int minute) const { return steps_[plan_.step_at(minute)]; }
    // The first change after MINUTE whose price differs from the one then,
    // with the moment it comes (after MINUTE, less than a week on); nothing
    // when the price is the same all week.
    std::optional<TariffBand> next_change(int minute) const;
    // Minutes from MINUTE to the next step of any price, 1 .. a week.
    int minutes_to_next_step(int minute) const;

private:
    int16_t group_ = 0;
    bool barred_ = false;
    std::string class_name_;
    PricePlan plan_;
    std::vector<TariffBand> steps_;
};

}  // namespace bbshost
