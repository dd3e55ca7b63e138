// price_plan_binding_test.cpp - announce_price_plan on the real host: a plan
// that is none is refused with a reason and nothing is kept; a kept plan is
// told at once, and each change at its minute on the host clock, later for a
// caller in a form; the watch stops with the last caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/core/host_core.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/runtime/test_host.h"

namespace bbshost {
namespace {

PricePlanEntry entry(int day, int minute, int32_t figure) {
    PricePlanEntry e{};
    e.day = static_cast<int16_t>(day);
    e.minute = static_cast<int16_t>(minute);
    e.figure = figure;
    return e;
}

int16_t announce(int16_t channel, const std::vector<PricePlanEntry> &entries) {
    return announce_price_plan(channel, static_cast<int16_t>(entries.size()), entries.data());
}

// Monday 12:00: 20 now, 12 from 12:02, 30 from Tuesday 08:00.
const std::vector<PricePlanEntry> plan = {entry(1, 720, 20), entry(1, 722, 12), entry(2, 480, 30)};

TEST(PricePlanBinding, APlanThatIsNoneIsRefusedWithItsReasonAndNothingIsKept) {
    TestHost host;  // Monday 12:00:00, no modules
    host.log_on(0);
    struct Case {
        int16_t channel;
        std::vector<PricePlanEntry> entries;
        std::string reason;
    };
    const Case cases[] = {
        {1, plan, "announce_price_plan: nobody is logged on to channel 1"},
        {99, plan, "announce_price_plan: nobody is logged on to channel 99"},
        {0, std::vector<PricePlanEntry>(129, entry(1, 720, 20)), "announce_price_plan: channel 0: 129 steps; expected 1 to 128"},
        {0, {entry(1, 720, 20), entry(2, 0, 5), entry(1, 800, 3)},
         "announce_price_plan: channel 0: step 3: day 1 minute 800 is not after the step before it within the week"},
        {0, {entry(1, 720, -5)}, "announce_price_plan: channel 0: step 1: a price of -5 credits per minute"},
    };
    for (const Case &c : cases) {
        clear_host_failures();
        EXPECT_EQ(announce(c.channel, c.entries), 0);
        ASSERT_FALSE(host_failures().empty());
        EXPECT_EQ(host_failures().back(), c.reason);
        EXPECT_EQ(price_plan_book().plan_of(0), nullptr);
    }
    clear_host_failures();
    EXPECT_EQ(announce_price_plan(0, 1, nullptr), 0);
    EXPECT_EQ(host_failures().back(), "announce_price_plan: channel 0: no steps given");
    EXPECT_EQ(announce_price_plan(0, 0, plan.data()), 0);
    EXPECT_EQ(host_failures().back(), "announce_price_plan: channel 0: 0 steps; expected 1 to 128");
    EXPECT_EQ(host.take_output(0).find("On this line"), std::string::npos);
}

TEST(PricePlanBinding, ToldAtOnceThenAtTheChangeMinuteAndAfterAForm) {
    TestHost host;
    host.log_on(0);
    host.log_on(1);
    host.take_output(0);
    host.take_output(1);
    ASSERT_EQ(announce(0, plan), 1);
    ASSERT_EQ(announce(1, plan), 1);
    EXPECT_EQ(host.take_output(0), "\nOn this line: 20 credits per minute until 12:02, then 12.\n");
    host.take_output(1);
    host.session(1).status = SESSION_IN_FORM;

    host.advance(119);  // 12:01:59
    EXPECT_EQ(host.take_output(0), "");
    host.advance(1);  // 12:02:00
    EXPECT_EQ(host.take_output(0),
              "\nThe price on your line has changed: 12 credits per minute until Tue 08:00, then 30.\n");
    EXPECT_EQ(host.take_output(1), "");  // in a form
    host.advance(600);
    EXPECT_EQ(host.take_output(0), "");  // told once
    host.session(1).status = SESSION_MENU;
    host.advance(60);
    EXPECT_EQ(host.take_output(1),
              "\nThe price on your line has changed: 12 credits per minute until Tue 08:00, then 30.\n");

    EXPECT_TRUE(price_plan_book().watching());
    host.log_off(0);
    EXPECT_TRUE(price_plan_book().watching());
    host.log_off(1);
    EXPECT_FALSE(price_plan_book().watching());
    EXPECT_EQ(price_plan_book().plan_of(1), nullptr);
}

}  // namespace
}  // namespace bbshost
