// price_plan_text_test.cpp - what a caller reads of a price plan: the price
// now with the next change, and the table of the week ahead.
#include "bbshost/prices/price_plan_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "plan_entries.h"

namespace bbshost {
namespace {

using test::at;
using test::entry;
using test::h;

const CivilTime monday = *parse_moment("2024-03-04 12:00:00");

// From Monday 12:00: 20 now, 12 from 18:00, 20 from Tuesday 08:00, 12 from
// Tuesday 18:00, 8 from Saturday 00:01, 20 from Monday 08:00.
const PricePlan plan(std::vector<PricePlanEntry>{entry(0, h(12), 20), entry(0, h(18), 12), entry(1, h(8), 20),
                                                 entry(1, h(18), 12), entry(5, h(0, 1), 8), entry(7, h(8), 20)},
                     monday);

TEST(PricePlanText, ThePriceNowAndTheNextChange) {
    struct Case {
        int minute;
        const char *sentence;
    };
    const Case cases[] = {
        {at(0, h(12)), "20 credits per minute until 18:00, then 12."},
        {at(0, h(18)), "12 credits per minute until Tue 08:00, then 20."},
        {at(4, h(20)), "12 credits per minute until Sat 00:01, then 8."},
        {at(5, h(9)), "8 credits per minute until Mon 08:00, then 20."},
        {at(7, h(7)), "8 credits per minute until 08:00, then 20."},
        {at(8, h(9)), "20 credits per minute until 18:00, then 12."},  // the week after
    };
    for (const Case &c : cases) EXPECT_EQ(price_sentence(plan, c.minute), c.sentence) << c.minute;

    const CivilTime wednesday = *parse_moment("2024-03-06 10:00:00");
    const PricePlan flat(std::vector<PricePlanEntry>{entry(0, h(10), 16)}, wednesday);
    EXPECT_EQ(price_sentence(flat, at(1, 0)), "16 credits per minute, the same all week.");
    const PricePlan once_a_week(std::vector<PricePlanEntry>{entry(0, h(10), 16), entry(7, h(9), 8)}, wednesday);
    EXPECT_EQ(price_sentence(once_a_week, at(0, h(10))), "16 credits per minute until next Wed 09:00, then 8.");
    const PricePlan cut(std::vector<PricePlanEntry>{entry(0, h(10), 16), entry(1, h(8), PRICE_PLAN_UNKNOWN)},
                        wednesday);
    EXPECT_EQ(price_sentence(cut, at(0, h(11))), "16 credits per minute until Thu 08:00; not known after that.");
    EXPECT_EQ(price_sentence(cut, at(2, 0)), "The price from now on is not known.");
}

TEST(PricePlanText, WeekdaysAreTheDatesOwn) {
    // A plan from Christmas Eve 2024, a Tuesday, whose changes of Christmas
    // Day (day 1) the module took from Sunday's schedules: they are named by
    // the date, Wednesday.
    const CivilTime christmas_eve = *parse_moment("2024-12-24 20:00:00");
    const PricePlan holiday(
        std::vector<PricePlanEntry>{entry(0, h(20), 12), entry(1, h(0, 1), 8), entry(2, h(8), 20)}, christmas_eve);
    EXPECT_EQ(price_sentence(holiday, at(0, h(20))), "12 credits per minute until Wed 00:01, then 8.");
    EXPECT_EQ(price_sentence(holiday, at(1, h(10))), "8 credits per minute until Thu 08:00, then 20.");
}

TEST(PricePlanText, TheWeekAheadByTimeOfDay) {
    const std::string expected =
        "Prices on this line through the week ahead (credits per minute)\n"
        "  From           To                 Price\n"
        "  now            18:00                 20\n"
        "  18:00          Tue 08:00             12\n"
        "  Tue 08:00      Tue 18:00             20\n"
        "  Tue 18:00      Sat 00:01             12\n"
        "  Sat 00:01      next Mon 08:00         8\n"
        "  next Mon 08:00 a week from now       20\n";
    EXPECT_EQ(price_table(plan, at(0, h(12))), expected);
    EXPECT_EQ(price_plan_view(nullptr, 0), "\nNo prices are known for this line.\n");
    EXPECT_EQ(price_plan_view(&plan, at(0, h(12))),
              "\nOn this line now: 20 credits per minute until 18:00, then 12.\n\n" + expected);
    // Later in the week the table still covers a week from then, the plan
    // repeating: Wednesday 09:00 to the Wednesday after.
    const std::string wednesday =
        "Prices on this line through the week ahead (credits per minute)\n"
        "  From           To                 Price\n"
        "  now            Sat 00:01             12\n"
        "  Sat 00:01      Mon 08:00              8\n"
        "  Mon 08:00      Mon 18:00             20\n"
        "  Mon 18:00      Tue 08:00             12\n"
        "  Tue 08:00      Tue 18:00             20\n"
        "  Tue 18:00      a week from now       12\n";
    EXPECT_EQ(price_table(plan, at(2, h(9))), wednesday);
}

TEST(PricePlanText, OnANarrowWindowThePriceColumnNarrows) {
    // Under 41 columns a row keeps to one line of 38; from 41 on, as above.
    const std::string narrow =
        "Prices on this line through the week ahead (credits per minute)\n"
        "  From           To              Price\n"
        "  now            18:00              20\n"
        "  18:00          Tue 08:00          12\n"
        "  Tue 08:00      Tue 18:00          20\n"
        "  Tue 18:00      Sat 00:01          12\n"
        "  Sat 00:01      next Mon 08:00      8\n"
        "  next Mon 08:00 a week from now    20\n";
    EXPECT_EQ(price_table(plan, at(0, h(12)), 40), narrow);
    EXPECT_EQ(price_table(plan, at(0, h(12)), 41), price_table(plan, at(0, h(12))));
    EXPECT_EQ(price_plan_view(&plan, at(0, h(12)), 40),
              "\nOn this line now: 20 credits per minute until 18:00, then 12.\n\n" + narrow);
}

}  // namespace
}  // namespace bbshost
