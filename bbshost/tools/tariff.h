// tariff.h - one line's tariff as a module reported it to the host's tools
// (report_tariff, module_tools.h): what a caller of one class is charged on
// one channel group from the moment asked for, and each change through the
// week ahead. The tariff covers one week and repeats from week to week, so
// it answers for any moment of the week. Moments are minutes of the week, 0
// (Sunday 00:00) .. 10079 (Saturday 23:59).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velko/host/module_tools.h"

namespace bbshost {

struct TariffPrice {
    int32_t rate = 0;        // the module's own unit
    int32_t surcharge = 0;   // what the class adds, same unit
    int32_t per_minute = 0;  // credits per minute
    bool operator==(const TariffPrice &) const = default;
};

struct TariffBand {
    int week_minute = 0;               // when the step begins
    std::optional<TariffPrice> price;  // nothing: not known from here on
};

class Tariff {
public:
    // The tariff of HEAD and STEPS as report_tariff hands them over. Throws
    // std::invalid_argument naming the first fault: no steps or more than
    // TARIFF_MAX_STEPS; a status that is neither TARIFF_CHARGED nor
    // TARIFF_BARRED; a class name without its terminator; a day or minute out
    // of range; a figure below 0 (other than a per_minute of TARIFF_UNKNOWN);
    // a first step not known, or a step after one that is not known; steps
    // not in the order of the week from the first, or one a week or more
    // after it.
    Tariff(const TariffHead &head, std::span<const TariffStep> steps);

    int16_t group() const { return group_; }
    bool barred() const { return barred_; }
    // The class the line charges (after the module's class maps).
    const std::string &class_name() const { return class_name_; }
    const std::vector<TariffBand> &steps() const { return steps_; }
    // The minute of the week the tariff was asked at (its first step).
    int start() const { return steps_.front().week_minute; }

    // The step in force at WEEK_MINUTE (any minute of the week).
    const TariffBand &at(int week_minute) const;
    // The first step after WEEK_MINUTE whose price differs from the one then,
    // going on round the week; nothing when the price is the same all week.
    std::optional<TariffBand> next_change(int week_minute) const;

private:
    int since_start(int week_minute) const;

    int16_t group_ = 0;
    bool barred_ = false;
    std::string class_name_;
    std::vector<TariffBand> steps_;
};

}  // namespace bbshost
