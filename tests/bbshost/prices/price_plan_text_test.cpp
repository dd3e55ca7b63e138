// price_plan_text_test.cpp - what a caller reads of a price plan: the price
// now with the next change, and the table of the week ahead.
#include "bbshost/prices/price_plan_text.h"

#include <gtest/gtest.h>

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

// From Monday 12:00: 20 now, 12 from 18:00, 20 from Tuesday 08:00, 12 from
// Tuesday 18:00, 8 from Saturday 00:01, 20 from Monday 08:00.
const PricePlan plan(std::vector<PricePlanEntry>{entry(1, h(12), 20), entry(1, h(18), 12), entry(2, h(8), 20), entry(2, h(18), 12),
                      entry(6, h(0, 1), 8), entry(1, h(8), 20)});

TEST(PricePlanText, ThePriceNowAndTheNextChange) {
    struct Case {
        int day, minute;
        const char *sentence;
    };
    const Case cases[] = {
        {1, h(12), "20 credits per minute until 18:00, then 12."},
        {1, h(18), "12 credits per minute until Tue 08:00, then 20."},
        {5, h(20), "12 credits per minute until Sat 00:01, then 8."},
        {6, h(9), "8 credits per minute until Mon 08:00, then 20."},
        {1, h(7), "8 credits per minute until 08:00, then 20."},
        {2, h(9), "20 credits per minute until 18:00, then 12."},
    };
    for (const Case &c : cases) EXPECT_EQ(price_sentence(plan, week_minute(c.day, c.minute)), c.sentence);

    const PricePlan flat(std::vector<PricePlanEntry>{entry(3, h(10), 16)});
    EXPECT_EQ(price_sentence(flat, week_minute(4, 0)), "16 credits per minute, the same all week.");
    const PricePlan once_a_week(std::vector<PricePlanEntry>{entry(3, h(10), 16), entry(3, h(9), 8)});
    EXPECT_EQ(price_sentence(once_a_week, week_minute(3, h(10))), "16 credits per minute until next Wed 09:00, then 8.");
    const PricePlan cut(std::vector<PricePlanEntry>{entry(3, h(10), 16), entry(4, h(8), PRICE_PLAN_UNKNOWN)});
    EXPECT_EQ(price_sentence(cut, week_minute(3, h(11))), "16 credits per minute until Thu 08:00; not known after that.");
    EXPECT_EQ(price_sentence(cut, week_minute(5, 0)), "The price from now on is not known.");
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
    EXPECT_EQ(price_table(plan, week_minute(1, h(12))), expected);
    EXPECT_EQ(price_plan_view(nullptr, 0), "\nNo prices are known for this line.\n");
    EXPECT_EQ(price_plan_view(&plan, week_minute(1, h(12))),
              "\nOn this line now: 20 credits per minute until 18:00, then 12.\n\n" + expected);
}

}  // namespace
}  // namespace bbshost
