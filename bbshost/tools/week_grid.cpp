// week_grid.cpp - a tariff as a week grid, a price and a call's cost
// (week_grid.h).
#include "bbshost/tools/week_grid.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "bbshost/prices/price_plan.h"
#include "bbshost/prices/price_plan_text.h"

namespace bbshost {
namespace {

// Turns a tariff into text for a reader: its rates through the week, one class's price at a
// moment, and the cost of a call. Two functions gather the figures, the grid of rates and the
// priced parts of a call, and the text functions lay them out without pricing anything themselves.
// Moments become minutes on the tariff plan's own count, which starts at midnight of its first
// date, and go back to weekday and clock time for printing. A price the tariff lacks stays empty
// until it is printed.
std::string clock_text(int minute_of_day) {
    return fmt::format("{:02}:{:02}", minute_of_day / 60, minute_of_day % 60);
}

// A rate of 0 prints as "0"; only an empty value becomes "?".
std::string cell_text(const std::optional<int32_t> &value) {
    return value ? fmt::format("{}", *value) : std::string("?");
}

// The charged-as form ends in a comma because callers carry the sentence on with "is barred" or
// "on channel group". An empty class is answered first, so it is never said to be charged as
// another.
std::string class_words(const Tariff &tariff, const std::string &asked_class) {
    if (asked_class.empty()) return "A caller of no class";
    if (tariff.class_name() == asked_class) return "Class " + asked_class;
    return fmt::format("Class {}, charged as {} on this group,", asked_class,
                       tariff.class_name().empty() ? std::string("no class") : tariff.class_name());
}

std::string price_words(const TariffPrice &price) {
    return fmt::format("rate {} + surcharge {}, {} credits per minute", price.rate, price.surcharge,
                       price.per_minute);
}

}  // namespace

WeekGrid week_grid(const Tariff &tariff) {
    std::set<int> bounds = {0};
    // Folds the steps of all days onto one day: minute 2040, 10:00 on the second date, gives 600.
    // The seeded 0 makes the first row start at midnight, and the set sorts and drops repeats.
    for (const TariffBand &band : tariff.steps()) bounds.insert(band.minute % kMinutesPerDay);
    // The date of the week ahead that falls on each weekday: 0 .. 6 days on.
    const int first_weekday = tariff.plan().weekday_of(0);
    WeekGrid grid;
    for (auto it = bounds.begin(); it != bounds.end(); ++it) {
        WeekGrid::Row row;
        row.from = *it;
        // The last band closes at 1440, which prints as 24:00.
        row.to = std::next(it) == bounds.end() ? kMinutesPerDay : *std::next(it);
        for (int day = 0; day < 7; ++day) {
            // With a plan starting on Monday (1), Sunday (0) is (0 - 1 + 7) % 7 = 6 days on, and
            // Monday is 0.
            const int date = (day - first_weekday + 7) % 7;
            const std::optional<TariffPrice> &price = tariff.at(date * kMinutesPerDay + row.from).price;
            if (price) row.rates[std::size_t(day)] = price->rate;
        }
        // Only rates are compared, so a step that changes just the surcharge leaves no boundary in
        // the grid.
        if (!grid.rows.empty() && grid.rows.back().rates == row.rates)
            grid.rows.back().to = row.to;
        else
            grid.rows.push_back(row);
    }
    return grid;
}

std::string moment_label(const CivilTime &moment) {
    return fmt::format("{} {:04}-{:02}-{:02} {:02}:{:02}", day_name(moment.weekday), moment.year, moment.month,
                       moment.day, moment.hour, moment.minute);
}

// AT reaches only the heading; the cells follow the tariff's own plan, so both must describe the
// same week.
std::string week_grid_text(const Tariff &tariff, const CivilTime &at) {
    std::string text = fmt::format("Channel group {}: rates in force through the week from {}\n", tariff.group(),
                                   moment_label(at));
    text += fmt::format("  {:<7}{:<7}", "From", "To");
    for (int day = 0; day < 7; ++day) text += fmt::format("{:>7}", day_name(day));
    text += "\n";
    for (const WeekGrid::Row &row : week_grid(tariff).rows) {
        text += fmt::format("  {:<7}{:<7}", clock_text(row.from), clock_text(row.to));
        for (const std::optional<int32_t> &rate : row.rates) text += fmt::format("{:>7}", cell_text(rate));
        text += "\n";
    }
    return text;
}

std::string class_price_text(const Tariff &tariff, const std::string &asked_class, const CivilTime &at) {
    const std::string who = class_words(tariff, asked_class);
    if (tariff.barred())
        return fmt::format("{} is barred on channel group {}: its callers are turned away at logon.\n", who,
                           tariff.group());
    const int now = tariff.plan().minute_of(at);
    const TariffBand &band = tariff.at(now);
    std::string text = fmt::format("{} on channel group {} at {}: ", who, tariff.group(), moment_label(at));
    if (!band.price) return text + "the price is not known.\n";
    text += price_words(*band.price);
    // Empty when no change lies ahead, hence "the same all week".
    const std::optional<TariffBand> next = tariff.next_change(now);
    if (!next) return text + ", the same all week.\n";
    const std::string when =
        day_name(tariff.plan().weekday_of(next->minute)) + " " + clock_text(next->minute % kMinutesPerDay);
    if (!next->price) return text + fmt::format(", until {}; not known after that.\n", when);
    return text + fmt::format(", until {}, then {}.\n", when, next->price->per_minute);
}

CallCost call_cost(const Tariff &tariff, const CivilTime &at, int64_t minutes) {
    if (minutes < 1 || minutes > kLongestCall)
        throw std::invalid_argument(fmt::format("a call of {} minutes; expected 1 to {}", minutes, kLongestCall));
    CallCost cost;
    const int start = tariff.plan().minute_of(at);
    int64_t done = 0;
    while (done < minutes) {
        const int now = start + int(done);
        const TariffBand &band = tariff.at(now);
        if (!band.price) {
            cost.known_minutes = done;
            break;
        }
        // Stops at the next step or the call's end, whichever is nearer. Ten minutes starting 4
        // before a fall from 24 to 16 cost 4 * 24 + 6 * 16 = 192. The loop ends only if each step
        // is at least one minute away.
        const int64_t take = std::min<int64_t>(tariff.minutes_to_next_step(now), minutes - done);
        const int32_t per_minute = band.price->per_minute;
        // A step may change rate and surcharge yet keep the price per minute; such stretches join
        // into one part.
        if (!cost.parts.empty() && cost.parts.back().per_minute == per_minute) {
            CallCost::Part &part = cost.parts.back();
            part.minutes += take;
            part.cost += take * per_minute;
            // DONE does not yet include TAKE here, so the end needs both.
            part.to = add_seconds(at, (done + take) * 60);
        } else {
            cost.parts.push_back({add_seconds(at, done * 60), add_seconds(at, (done + take) * 60), take, per_minute,
                                  take * per_minute});
        }
        cost.total += take * per_minute;
        done += take;
    }
    return cost;
}

std::string call_cost_text(const Tariff &tariff, const std::string &asked_class, const CivilTime &at,
                           int64_t minutes) {
    const std::string who = class_words(tariff, asked_class);
    // Answered before call_cost checks MINUTES, so a barred class gets this sentence even for a
    // length that would otherwise throw.
    if (tariff.barred())
        return fmt::format("{} is barred on channel group {}: no call can be made there.\n", who, tariff.group());
    const CallCost cost = call_cost(tariff, at, minutes);
    std::string text = fmt::format("A call of {} minute{} on channel group {} from {} ({}):\n", minutes,
                                   minutes == 1 ? "" : "s", tariff.group(), moment_label(at),
                                   asked_class.empty() ? std::string("no class") : "class " + asked_class);
    text += fmt::format("  {:<22}{:<22}{:>8}{:>11}{:>12}\n", "From", "To", "Minutes", "Per minute", "Cost");
    for (const CallCost::Part &part : cost.parts)
        text += fmt::format("  {:<22}{:<22}{:>8}{:>11}{:>12}\n", moment_label(part.from), moment_label(part.to),
                            part.minutes, part.per_minute, part.cost);
    // Tests presence, not value: a price unknown from the first minute gives 0, and the note still
    // appears above a total of 0.
    if (cost.known_minutes)
        text += fmt::format("  the price after {} minutes is not known: the total is of those minutes only\n",
                            *cost.known_minutes);
    text += fmt::format("  Total: {} credits\n", cost.total);
    return text;
}

}  // namespace bbshost
