// price_plan_test.cpp - a line's price plan as the host keeps it: what it
// refuses, the step in force at each minute of the week and the next change,
// round the end of the week.
#include "bbshost/prices/price_plan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace bbshost {
namespace {

PricePlanEntry entry(int day, int minute, int32_t figure) {
    PricePlanEntry e{};
    e.day = static_cast<int16_t>(day);
    e.minute = static_cast<int16_t>(minute);
    e.figure = figure;
    return e;
}

constexpr int h(int hours, int minutes = 0) { return hours * 60 + minutes; }

// From Wednesday 10:00: 20 now, 12 from Wednesday 18:00, 8 from Saturday
// 00:01, 20 from Monday 08:00.
const std::vector<PricePlanEntry> week = {entry(3, h(10), 20), entry(3, h(18), 12), entry(6, h(0, 1), 8),
                                          entry(1, h(8), 20)};

std::string refusal(const std::vector<PricePlanEntry> &entries) {
    try {
        PricePlan plan(entries);
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "kept";
}

TEST(HostPricePlan, RefusesWhatIsNoPlanAndSaysWhy) {
    struct Case {
        std::vector<PricePlanEntry> entries;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "a price plan has 1 to 128 steps, not 0"},
        {{entry(7, 0, 5)}, "step 1: day 7 minute 0 is no moment of the week"},
        {{entry(1, 0, 5), entry(1, 1440, 5)}, "step 2: day 1 minute 1440 is no moment of the week"},
        {{entry(1, -1, 5)}, "step 1: day 1 minute -1 is no moment of the week"},
        {{entry(1, 0, -2)}, "step 1: a price of -2 credits per minute"},
        {{entry(1, 0, PRICE_PLAN_UNKNOWN)}, "step 1: the price now is not known"},
        {{entry(1, 0, 5), entry(2, 0, PRICE_PLAN_UNKNOWN), entry(3, 0, 4)},
         "step 3: comes after a step whose price is not known"},
        {{entry(3, 600, 5), entry(3, 600, 4)}, "step 2: day 3 minute 600 is not after the step before it within the week"},
        {{entry(3, 600, 5), entry(5, 0, 4), entry(4, 0, 3)},
         "step 3: day 4 minute 0 is not after the step before it within the week"},
        {{entry(3, 600, 5), entry(1, 0, 4), entry(3, 0, 3)}, "kept"},
        {{entry(1, 0, 5), entry(2, 0, PRICE_PLAN_UNKNOWN)}, "kept"},
    };
    for (const Case &c : cases) EXPECT_EQ(refusal(c.entries), c.reason);
    EXPECT_EQ(refusal(std::vector<PricePlanEntry>(129, entry(0, 0, 1))), "a price plan has 1 to 128 steps, not 129");
}

TEST(HostPricePlan, AnswersForEveryMinuteOfTheWeekRoundItsEnd) {
    const PricePlan plan(week);
    struct Case {
        int day, minute;
        std::size_t step;
        std::optional<int> next_minute;  // of the week
    };
    const Case cases[] = {
        {3, h(10), 0, week_minute(3, h(18))},       // now
        {3, h(17, 59), 0, week_minute(3, h(18))},   // the minute before the change
        {3, h(18), 1, week_minute(6, h(0, 1))},     // the change minute
        {6, h(0), 1, week_minute(6, h(0, 1))},
        {6, h(23, 59), 2, week_minute(1, h(8))},    // Saturday night, over the end of the week
        {0, h(12), 2, week_minute(1, h(8))},        // Sunday
        {1, h(8), 3, week_minute(3, h(18))},        // Monday 08:00: 20 until Wednesday 18:00
        {3, h(9, 59), 3, week_minute(3, h(18))},    // a week on, the minute before the start: the last step
    };
    for (const Case &c : cases) {
        const int minute = week_minute(c.day, c.minute);
        EXPECT_EQ(plan.step_at(minute), c.step) << minute;
        const std::optional<PriceStep> next = plan.next_change(minute);
        EXPECT_EQ(next ? std::optional<int>(next->week_minute) : std::nullopt, c.next_minute) << minute;
    }
    // The same price all week: no change.
    const PricePlan flat(std::vector<PricePlanEntry>{entry(2, 0, 9)});
    EXPECT_EQ(flat.next_change(week_minute(5, 0)), std::nullopt);
    EXPECT_EQ(flat.figure_at(week_minute(0, 0)), 9);
}

}  // namespace
}  // namespace bbshost
