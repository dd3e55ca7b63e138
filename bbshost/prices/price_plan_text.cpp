// price_plan_text.cpp - a line's price plan in words (price_plan_text.h).
#include "bbshost/prices/price_plan_text.h"

#include <fmt/format.h>

#include <array>

namespace bbshost {
namespace {

// Rounds down, not toward zero, so minutes before the plan's minute 0 fall on negative dates: -1
// and -1440 both give -1, and -1441 gives -2. Plain division would put -1 on date 0.
int date_of(int minute) { return minute >= 0 ? minute / kMinutesPerDay : -((-minute + kMinutesPerDay - 1) / kMinutesPerDay); }

// The moment AT (at or after NOW, less than a week and a day on) as seen
// from NOW: "18:00" today, "Tue 08:00" on the six dates after, "next Mon
// 08:00" on today's weekday a week on.
std::string moment_text(const PricePlan &plan, int at, int now) {
    // The second modulo brings a negative remainder back into the day: -60 becomes 1380, shown as
    // 23:00.
    const int minute = ((at % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
    const std::string clock = fmt::format("{:02}:{:02}", minute / 60, minute % 60);
    // Counts midnights crossed, not hours passed: from 23:50 to 00:10 is one date, so the weekday
    // is shown.
    const int dates = date_of(at) - date_of(now);
    if (dates == 0) return clock;
    const std::string day = day_name(plan.weekday_of(at));
    // Seven dates on, the weekday is today's own, and without "next" it would read as today.
    if (dates < 7) return day + " " + clock;
    return "next " + day + " " + clock;
}

std::string figure_text(const std::optional<int32_t> &figure) {
    return figure ? fmt::format("{}", *figure) : std::string("not known");
}

}  // namespace

std::string day_name(int day) {
    static const std::array<const char *, 7> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return day >= 0 && day < 7 ? names[static_cast<std::size_t>(day)] : "?";
}

std::string price_sentence(const PricePlan &plan, int now) {
    const std::optional<int32_t> figure = plan.figure_at(now);
    // An unknown price now ends the sentence here, even if a later step has a known one.
    if (!figure) return "The price from now on is not known.";
    const std::optional<PriceStep> next = plan.next_change(now);
    if (!next) return fmt::format("{} credits per minute, the same all week.", *figure);
    const std::string when = moment_text(plan, next->minute, now);
    if (!next->figure) return fmt::format("{} credits per minute until {}; not known after that.", *figure, when);
    return fmt::format("{} credits per minute until {}, then {}.", *figure, when, *next->figure);
}

std::string price_table(const PricePlan &plan, int now, int columns) {
    // Bands as (moment, figure), each where the price changes.
    struct Band {
        int at;
        std::optional<int32_t> figure;
    };
    const std::vector<PriceStep> &steps = plan.steps();
    const std::size_t current = plan.step_at(now);
    std::vector<Band> bands = {{now, steps[current].figure}};
    for (std::size_t k = 1; k <= steps.size(); ++k) {
        const PriceStep &step = steps[(current + k) % steps.size()];
        const int at = plan.next_time_at(now, step.minute);
        if (at - now >= kMinutesPerWeek || step.figure == bands.back().figure) continue;
        bands.push_back({at, step.figure});
    }
    // A row: a margin of 2, the moments in 15 columns each, the price.
    const int price_width = columns >= 41 ? 9 : 6;
    std::string text = "Prices on this line through the week ahead (credits per minute)\n";
    text += fmt::format("  {:<15}{:<15}{:>{}}\n", "From", "To", "Price", price_width);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const std::string from = i == 0 ? std::string("now") : moment_text(plan, bands[i].at, now);
        const std::string to =
            i + 1 < bands.size() ? moment_text(plan, bands[i + 1].at, now) : std::string("a week from now");
        text += fmt::format("  {:<15}{:<15}{:>{}}\n", from, to, figure_text(bands[i].figure), price_width);
    }
    return text;
}

std::string price_plan_view(const PricePlan *plan, int now, int columns) {
    if (!plan) return "\nNo prices are known for this line.\n";
    return fmt::format("\nOn this line now: {}\n\n{}", price_sentence(*plan, now), price_table(*plan, now, columns));
}

}  // namespace bbshost
