// price_plan_binding_test.cpp - announce_price_plan on the real host: a plan
// that is none is refused with a reason and nothing is kept; a kept plan is
// told at once, a plan announced again only for what is new to the caller,
// after the routine that announced it and, for a caller in a form, once the
// form is over; the plan goes with the session; each host keeps its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/runtime/test_host.h"
#include "bbshost/sessions/channel_output.h"
#include "plan_entries.h"

namespace bbshost {
namespace {

using test::entry;

int16_t announce(int16_t channel, const std::vector<PricePlanEntry> &entries) {
    return announce_price_plan(channel, static_cast<int16_t>(entries.size()), entries.data());
}

// Monday 12:00: 20 now, 12 from 12:02, 30 from Tuesday 08:00.
const std::vector<PricePlanEntry> plan = {entry(0, 720, 20), entry(0, 722, 12), entry(1, 480, 30)};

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
        {0, std::vector<PricePlanEntry>(129, entry(0, 720, 20)),
         "announce_price_plan: channel 0: 129 steps; expected 1 to 128"},
        {0, {entry(0, 720, 20), entry(1, 0, 5), entry(0, 800, 3)},
         "announce_price_plan: channel 0: step 3: day 0 minute 800 is not after the step before it"},
        {0, {entry(0, 720, -5)}, "announce_price_plan: channel 0: step 1: a price of -5 credits per minute"},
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

TEST(PricePlanBinding, ToldAtOnceThenWhatIsNewToTheCaller) {
    TestHost host;
    host.log_on(0);
    host.take_output(0);
    ASSERT_EQ(announce(0, plan), 1);
    EXPECT_EQ(host.take_output(0), "\nOn this line: 20 credits per minute until 12:02, then 12.\n");

    struct Case {
        const char *what;
        int64_t advance;  // seconds before the announcement
        std::vector<PricePlanEntry> entries;
        std::string told;
    };
    const Case cases[] = {
        {"the same plan again", 0, plan, ""},
        {"the same price and next change, seen a minute on", 60,
         {entry(0, 721, 20), entry(0, 722, 12), entry(1, 480, 30)}, ""},
        {"at the change", 60, {entry(0, 722, 12), entry(1, 480, 30)},
         "\nThe price on your line has changed: 12 credits per minute until Tue 08:00, then 30.\n"},
        {"a schedule saved meanwhile: the same price, another next change", 60,
         {entry(0, 723, 12), entry(0, 780, 16)},
         "\nThe prices ahead on your line have changed: 12 credits per minute until 13:00, then 16.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.advance(c.advance);
        host.take_output(0);
        ASSERT_EQ(announce(0, c.entries), 1);
        EXPECT_EQ(host.take_output(0), c.told);
    }
    host.log_off(0);
    EXPECT_EQ(price_plan_book().plan_of(0), nullptr);
}

TEST(PricePlanBinding, ToldAfterTheRoutineThatAnnouncedItAndAfterAForm) {
    TestHost host;
    host.log_on(0);
    host.log_on(1);
    host.take_output(0);
    host.take_output(1);

    // Inside a routine: after what the routine sent.
    call_for_channel(0, [] {
        ASSERT_EQ(announce(0, plan), 1);
        EXPECT_TRUE(price_plan_book().holding(0));
        deliver_output(0, "from the routine\n");
    });
    EXPECT_EQ(host.take_output(0), "from the routine\n\nOn this line: 20 credits per minute until 12:02, then 12.\n");

    // In a form: once the form is over, at the end of the next routine.
    host.session(1).status = SESSION_IN_FORM;
    ASSERT_EQ(announce(1, plan), 1);
    host.advance(120);  // 12:02
    ASSERT_EQ(announce(1, std::vector<PricePlanEntry>{entry(0, 722, 12), entry(1, 480, 30)}), 1);
    call_for_channel(1, [] {});
    EXPECT_EQ(host.take_output(1), "");
    EXPECT_TRUE(price_plan_book().holding(1));
    host.session(1).status = SESSION_MENU;
    call_for_channel(1, [] {});
    // The newer text replaced the first one.
    EXPECT_EQ(host.take_output(1),
              "\nThe price on your line has changed: 12 credits per minute until Tue 08:00, then 30.\n");
    EXPECT_FALSE(price_plan_book().holding(1));
    host.log_off(0);
    host.log_off(1);
}

// Two hosts side by side: a plan announced on one is kept and told on that
// one only, and stays when the other shuts down.
TEST(PricePlanBinding, EachHostKeepsItsOwnPlans) {
    TestHost a;
    TestHost b;
    a.log_on(0);
    b.log_on(0);
    a.take_output(0);
    b.take_output(0);
    {
        const ContextScope in_a(a.host().context());
        ASSERT_EQ(announce(0, plan), 1);
    }
    EXPECT_EQ(a.take_output(0), "\nOn this line: 20 credits per minute until 12:02, then 12.\n");
    EXPECT_EQ(b.take_output(0), "");
    {
        const ContextScope in_b(b.host().context());
        EXPECT_EQ(price_plan_book().plan_of(0), nullptr);
        ASSERT_EQ(announce(0, {entry(0, 720, 7), entry(0, 780, 9)}), 1);
    }
    EXPECT_EQ(b.take_output(0), "\nOn this line: 7 credits per minute until 13:00, then 9.\n");
    EXPECT_EQ(a.take_output(0), "");

    b.shutdown();
    const ContextScope in_a(a.host().context());
    const PricePlan *kept = price_plan_book().plan_of(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->steps().front().figure, 20);
}

}  // namespace
}  // namespace bbshost
