// price_plan_test.cpp - the price plan the module hands the host at logon:
// the price now and each change through the week ahead, by the schedules of
// the caller's channel group, across the end of the week, the first stored
// of two changes at one minute counting; and nothing new with the option off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/prices/price_plan_book.h"
#include "velko/charging/price_plan.h"
#include "velko/core/module_data.h"

using velko_test::calls_among;
using velko_test::calls_named;
using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;

namespace {

enum { SUN, MON, TUE, WED, THU, FRI, SAT };

// "d3 10:00 148" for a step of the week; "d3 10:00 ?" when not known.
std::string describe_step(int week_minute, std::optional<int32_t> figure) {
    char text[32];
    std::snprintf(text, sizeof text, "d%d %02d:%02d ", week_minute / 1440, week_minute % 1440 / 60,
                  week_minute % 60);
    return text + (figure ? std::to_string(*figure) : std::string("?"));
}

std::vector<std::string> kept_plan(int16_t channel) {
    std::vector<std::string> out;
    if (const bbshost::PricePlan *plan = bbshost::price_plan_book().plan_of(channel))
        for (const bbshost::PriceStep &step : plan->steps()) out.push_back(describe_step(step.week_minute, step.figure));
    return out;
}

// Group 2 (channels 4 to 7): Monday 08:00 rate 5, 18:00 rate 2; Tuesday
// 08:00 two schedules at once (FIRST stored, then SECOND); Thursday 12:00
// rate 9 again; Saturday 20:00 rate 1. Groups 1 and 3 have changes of their
// own that group 2 must not see.
std::vector<RateEntry> schedule(int first, int second) {
    return {rate_entry(1, WED, "11:00", 50), rate_entry(2, MON, "08:00", 5), rate_entry(2, MON, "18:00", 2),
            rate_entry(2, TUE, "08:00", first), rate_entry(2, TUE, "08:00", second),
            rate_entry(2, THU, "12:00", 9), rate_entry(2, SAT, "20:00", 1), rate_entry(3, MON, "09:00", 60)};
}

VelkoOptions plan_options(const std::string &start, int first, int second) {
    VelkoOptions options;
    options.start = start;
    options.seed.rates = schedule(first, second);
    options.seed.surcharges = {surcharge_entry("VIP", 3, 0)};
    options.logon_rate_offset = 100;
    options.price_plan = true;
    return options;
}

bbshost::TestUser vip() {
    bbshost::TestUser user;
    user.user_id = "VERA";
    user.class_name = "VIP";
    return user;
}

// Figures: 4 x (rate + 3) + 100, so rate 9: 148, 7: 140, 5: 132, 2: 120, 1: 116.
TEST(PricePlan, TheWeekAheadCrossesTheEndOfTheWeekAndTheFirstStoredOfTwoChangesCounts) {
    struct Case {
        const char *what;
        const char *start;
        int first, second;  // the two Tuesday 08:00 rates, in the order stored
        std::vector<std::string> plan;
    };
    const Case cases[] = {
        {"Wednesday: the rest of the week, then Monday and Tuesday", "2024-03-06 10:00:30", 9, 7,
         {"d3 10:00 148", "d6 20:00 116", "d1 08:00 132", "d1 18:00 120", "d2 08:00 148"}},
        {"the other Tuesday schedule stored first", "2024-03-06 10:00:30", 7, 9,
         {"d3 10:00 140", "d4 12:00 148", "d6 20:00 116", "d1 08:00 132", "d1 18:00 120", "d2 08:00 140"}},
        {"Saturday night: the week wraps, Saturday 20:00 comes last", "2024-03-09 21:00:00", 9, 7,
         {"d6 21:00 116", "d1 08:00 132", "d1 18:00 120", "d2 08:00 148", "d6 20:00 116"}},
        {"at the change minute: it is the price now, not a change a week on", "2024-03-05 08:00:00", 9, 7,
         {"d2 08:00 148", "d6 20:00 116", "d1 08:00 132", "d1 18:00 120"}},
        {"Sunday: last Saturday's change still in force", "2024-03-10 10:00:00", 9, 7,
         {"d0 10:00 116", "d1 08:00 132", "d1 18:00 120", "d2 08:00 148", "d6 20:00 116"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto host = start_velko(plan_options(c.start, c.first, c.second));
        host->log_on(4, vip());
        EXPECT_EQ(kept_plan(4), c.plan);
        // The host tells the caller the price now and the next change after
        // the module's notice.
        const std::string output = host->take_output(4);
        const size_t notice = output.find("credits per minute");
        const size_t line = output.find("On this line: ");
        ASSERT_NE(line, std::string::npos) << output;
        EXPECT_LT(notice, line) << output;
    }
}

TEST(PricePlan, HandedOverAfterTheNoticeAndAChangeToTheSamePriceIsLeftOut) {
    VelkoOptions options = plan_options("2024-03-06 10:00:30", 9, 7);
    auto host = start_velko(options);
    host->trace(true);
    host->take_trace();
    host->log_on(0, vip());  // group 1: only Wednesday 11:00, rate 50
    host->log_on(4, vip());
    const std::vector<std::string> calls =
        calls_among(host->take_trace(), {"print_message", "flush_output", "announce_price_plan"});
    const std::vector<std::string> expected = {"print_message 25", "flush_output 0", "announce_price_plan 0 1",
                                               "print_message 25", "flush_output 4", "announce_price_plan 4 5"};
    EXPECT_EQ(calls, expected);
    // Group 1 pays last Wednesday's rate 50 until today's 11:00 sets 50 again.
    EXPECT_EQ(kept_plan(0), (std::vector<std::string>{"d3 10:00 312"}));
    EXPECT_NE(host->take_output(0).find("On this line: 312 credits per minute, the same all week."),
              std::string::npos);
}

TEST(PricePlan, OffOrLeftOutTheModuleCallsNothingNew) {
    struct Case {
        const char *what;
        bool left_out;
    };
    for (const Case &c : {Case{"option 31 no", false}, Case{"option 31 left out of velko.mcv", true}}) {
        SCOPED_TRACE(c.what);
        VelkoOptions options = plan_options("2024-03-06 10:00:30", 9, 7);
        if (c.left_out)
            options.left_out = {31};
        else
            options.price_plan = false;
        auto host = start_velko(options);
        EXPECT_EQ(price_plan_option, 0);
        host->trace(true);
        host->take_trace();
        host->log_on(4, vip());
        const std::vector<std::string> trace = host->take_trace();
        EXPECT_TRUE(calls_named(trace, "announce_price_plan").empty());
        // The rate file is not read at logon, as before the plan existed.
        EXPECT_TRUE(calls_named(trace, "select_record_file VELKOATE.DAT").empty());
        EXPECT_TRUE(kept_plan(4).empty());
        const std::string output = host->take_output(4);
        EXPECT_NE(output.find("credits per minute"), std::string::npos) << output;
        EXPECT_EQ(output.find("On this line"), std::string::npos) << output;
    }
}

TEST(PricePlan, AWeekWithMoreChangesThanThePlanHoldsEndsInAStepNotKnown) {
    auto host = start_velko(plan_options("2024-03-06 10:00:30", 9, 7));
    PlanStart start{WED, "10:00"};
    PricePlanEntry plan[4];
    ASSERT_EQ(build_price_plan(2, 9, 3, 100, &start, plan, 4), 4);
    EXPECT_EQ(describe_step(plan[2].day * 1440 + plan[2].minute, plan[2].figure), "d1 08:00 132");
    EXPECT_EQ(plan[3].figure, PRICE_PLAN_UNKNOWN);
    EXPECT_EQ(describe_step(plan[3].day * 1440 + plan[3].minute, 0), "d1 18:00 0");
    EXPECT_EQ(build_price_plan(2, 9, 3, 100, &start, plan, 1), 0);
    PlanStart no_time{WED, "1O:00"};
    EXPECT_EQ(build_price_plan(2, 9, 3, 100, &no_time, plan, 4), 0);
}

TEST(PricePlan, MinuteOfDayReadsOnlyAFullTime) {
    struct Case {
        const char *text;
        int minute;
    };
    const Case cases[] = {{"00:00", 0},  {"23:59", 1439}, {"08:05", 485}, {"24:00", -1}, {"12:60", -1},
                          {"7:00", -1},  {"07-00", -1},   {"ab:cd", -1},  {"", -1}};
    for (const Case &c : cases) EXPECT_EQ(minute_of_day(c.text), c.minute) << c.text;
    EXPECT_EQ(minute_of_day(nullptr), -1);
}

}  // namespace
