// price_plan_test.cpp - a line's price plan as the host keeps it: what it
// refuses, the step in force at each moment of the week ahead and after it,
// and the next change, with moments counted by the dates of the calendar.
#include "bbshost/prices/price_plan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plan_entries.h"

namespace bbshost {
namespace {

using test::at;
using test::entry;
using test::h;

CivilTime moment(const char *text) { return *parse_moment(text); }

const CivilTime wednesday = moment("2024-03-06 10:00:00");

// From Wednesday 10:00: 20 now, 12 from Wednesday 18:00, 8 from Saturday
// 00:01 (day 3), 20 from Monday 08:00 (day 5).
const std::vector<PricePlanEntry> week = {entry(0, h(10), 20), entry(0, h(18), 12), entry(3, h(0, 1), 8),
                                          entry(5, h(8), 20)};

std::string refusal(const std::vector<PricePlanEntry> &entries) {
    try {
        PricePlan plan(entries, wednesday);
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
        {{entry(8, 0, 5)}, "step 1: day 8 minute 0 is no moment of the week ahead"},
        {{entry(-1, 0, 5)}, "step 1: day -1 minute 0 is no moment of the week ahead"},
        {{entry(1, 0, 5), entry(1, 1440, 5)}, "step 2: day 1 minute 1440 is no moment of the week ahead"},
        {{entry(1, -1, 5)}, "step 1: day 1 minute -1 is no moment of the week ahead"},
        {{entry(1, 0, -2)}, "step 1: a price of -2 credits per minute"},
        {{entry(1, 0, PRICE_PLAN_UNKNOWN)}, "step 1: the price now is not known"},
        {{entry(1, 0, 5), entry(2, 0, PRICE_PLAN_UNKNOWN), entry(3, 0, 4)},
         "step 3: comes after a step whose price is not known"},
        {{entry(0, 600, 5), entry(0, 600, 4)}, "step 2: day 0 minute 600 is not after the step before it"},
        {{entry(0, 600, 5), entry(2, 0, 4), entry(1, 0, 3)}, "step 3: day 1 minute 0 is not after the step before it"},
        {{entry(0, 600, 5), entry(7, 600, 4)}, "step 2: day 7 minute 600 is a week or more after the first step"},
        {{entry(0, 600, 5), entry(7, 599, 4)}, "kept"},
        {{entry(0, 600, 5), entry(1, 0, 4), entry(3, 0, 3)}, "kept"},
        {{entry(1, 0, 5), entry(2, 0, PRICE_PLAN_UNKNOWN)}, "kept"},
    };
    for (const Case &c : cases) EXPECT_EQ(refusal(c.entries), c.reason);
    EXPECT_EQ(refusal(std::vector<PricePlanEntry>(129, entry(0, 0, 1))), "a price plan has 1 to 128 steps, not 129");
}

TEST(HostPricePlan, MomentsAreMinutesFromItsFirstDateByTheCalendar) {
    const PricePlan plan(week, wednesday);
    struct Case {
        const char *local;
        int minute;
        int weekday;
    };
    const Case cases[] = {
        {"2024-03-06 10:00:59", at(0, h(10)), 3},  // seconds do not count
        {"2024-03-06 00:00:00", at(0, 0), 3},
        {"2024-03-09 00:01:00", at(3, h(0, 1)), 6},  // Saturday
        {"2024-03-10 23:59:00", at(4, h(23, 59)), 0},
        {"2024-03-13 09:59:00", at(7, h(9, 59)), 3},  // a week on
        {"2024-04-01 08:00:00", at(26, h(8)), 1},    // over the month's end
        {"2024-03-05 23:00:00", at(-1, h(23)), 2},   // the day before
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plan.minute_of(moment(c.local)), c.minute) << c.local;
        EXPECT_EQ(plan.weekday_of(c.minute), c.weekday) << c.local;
    }
}

TEST(HostPricePlan, AnswersForEveryMomentAndRepeatsAfterTheWeek) {
    const PricePlan plan(week, wednesday);
    struct Case {
        int minute;
        std::size_t step;
        std::optional<int> next;  // the moment of the next change
    };
    const Case cases[] = {
        {at(0, h(10)), 0, at(0, h(18))},        // now
        {at(0, h(17, 59)), 0, at(0, h(18))},    // the minute before the change
        {at(0, h(18)), 1, at(3, h(0, 1))},      // the change minute
        {at(3, h(0)), 1, at(3, h(0, 1))},
        {at(3, h(23, 59)), 2, at(5, h(8))},     // Saturday night
        {at(4, h(12)), 2, at(5, h(8))},         // Sunday
        {at(5, h(8)), 3, at(7, h(18))},         // Monday 08:00: 20 until Wednesday 18:00 a week on
        {at(7, h(9, 59)), 3, at(7, h(18))},     // a week on, the minute before the start
        {at(7, h(10)), 0, at(7, h(18))},        // the plan again: 20 still
        {at(8, h(1)), 1, at(10, h(0, 1))},      // a week on, Thursday: 12 until Saturday
        {at(-1, h(23)), 3, at(0, h(18))},       // before day 0: the week before
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plan.step_at(c.minute), c.step) << c.minute;
        const std::optional<PriceStep> next = plan.next_change(c.minute);
        EXPECT_EQ(next ? std::optional<int>(next->minute) : std::nullopt, c.next) << c.minute;
    }
    // The same price all week: no change.
    const PricePlan flat(std::vector<PricePlanEntry>{entry(0, 0, 9)}, wednesday);
    EXPECT_EQ(flat.next_change(at(5, 0)), std::nullopt);
    EXPECT_EQ(flat.figure_at(at(30, 0)), 9);
}

}  // namespace
}  // namespace bbshost
