// price_plan_test.cpp - the price plan the module hands the host: at logon
// the price now and each change through the week ahead, date by date by the
// schedules of the weekday the host answers for each date (holidays), across
// the end of the week, the first stored of two changes at one minute
// counting; again from the tick to every caller on a group whose price
// changed; and nothing new with the option off.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/records/database.h"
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

// "d3 10:00 148" for a step on the date 3 days after the plan's first;
// "d3 10:00 ?" when not known.
std::string describe_step(int minute, std::optional<int32_t> figure) {
    char text[32];
    std::snprintf(text, sizeof text, "d%d %02d:%02d ", minute / 1440, minute % 1440 / 60, minute % 60);
    return text + (figure ? std::to_string(*figure) : std::string("?"));
}

std::vector<std::string> kept_plan(int16_t channel) {
    std::vector<std::string> out;
    if (const bbshost::PricePlan *plan = bbshost::price_plan_book().plan_of(channel))
        for (const bbshost::PriceStep &step : plan->steps()) out.push_back(describe_step(step.minute, step.figure));
    return out;
}

// A step of a plan the module built, as describe_step has it.
std::string step_of(const PricePlanEntry &step) { return describe_step(step.day * 1440 + step.minute, step.figure); }

// ENTRIES stored in one commit, then group 2's plan of CAPACITY steps from
// Wednesday 10:00 (rate now 9, surcharge 3, offset 100) built with the trace
// on: the steps it holds; TRACE gets the calls the build made.
int16_t traced_wednesday_plan(bbshost::TestHost &host, const std::vector<RateEntry> &entries,
                              PricePlanEntry *plan, int16_t capacity, std::vector<std::string> &trace) {
    {
        bbshost::RoutineTransaction one_commit(host.host().database());
        velko_test::insert_rates(entries);
        one_commit.commit();
    }
    PlanStart start{{WED, THU, FRI, SAT, SUN, MON, TUE, WED}, "10:00"};
    host.trace(true);
    host.take_trace();
    const int16_t built = build_price_plan(2, 9, 3, 100, &start, plan, capacity);
    trace = host.take_trace();
    return built;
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
        std::vector<bbshost::Holiday> holidays;
        std::vector<std::string> plan;
    };
    const Case cases[] = {
        {"Wednesday: the rest of the week, then Monday and Tuesday", "2024-03-06 10:00:30", 9, 7, {},
         {"d0 10:00 148", "d3 20:00 116", "d5 08:00 132", "d5 18:00 120", "d6 08:00 148"}},
        {"the other Tuesday schedule stored first", "2024-03-06 10:00:30", 7, 9, {},
         {"d0 10:00 140", "d1 12:00 148", "d3 20:00 116", "d5 08:00 132", "d5 18:00 120", "d6 08:00 140"}},
        {"Saturday night: the week wraps, Saturday 20:00 comes last", "2024-03-09 21:00:00", 9, 7, {},
         {"d0 21:00 116", "d2 08:00 132", "d2 18:00 120", "d3 08:00 148", "d7 20:00 116"}},
        {"at the change minute: it is the price now, not a change a week on", "2024-03-05 08:00:00", 9, 7, {},
         {"d0 08:00 148", "d4 20:00 116", "d6 08:00 132", "d6 18:00 120"}},
        {"Sunday: last Saturday's change still in force", "2024-03-10 10:00:00", 9, 7, {},
         {"d0 10:00 116", "d1 08:00 132", "d1 18:00 120", "d2 08:00 148", "d6 20:00 116"}},
        // Monday 2024-03-11 kept as a Saturday: Saturday's 20:00 keeps rate
        // 1, Monday's changes do not come, the Saturday rate is carried into
        // Tuesday until its 08:00.
        {"a holiday kept as a Saturday has Saturday's changes", "2024-03-06 10:00:30", 9, 7,
         {{"2024-03-11", SAT}},
         {"d0 10:00 148", "d3 20:00 116", "d6 08:00 148"}},
        // Thursday 2024-03-07 kept as a Monday: Monday's 08:00 and 18:00, the
        // Thursday 12:00 change not.
        {"a holiday kept as a Monday has Monday's changes", "2024-03-06 10:00:30", 7, 9,
         {{"2024-03-07", MON}},
         {"d0 10:00 140", "d1 08:00 132", "d1 18:00 120", "d3 20:00 116", "d5 08:00 132", "d5 18:00 120",
          "d6 08:00 140"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelkoOptions options = plan_options(c.start, c.first, c.second);
        options.holidays = c.holidays;
        auto host = start_velko(options);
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

TEST(PricePlan, TheWeekAheadAsksTheHostForEachDatesWeekday) {
    auto host = start_velko(plan_options("2024-03-06 10:00:30", 9, 7));
    host->trace(true);
    host->take_trace();
    host->log_on(4, vip());
    const std::vector<std::string> calls = calls_among(host->take_trace(), {"day_of_week", "day_of_week_ahead"});
    EXPECT_EQ(calls, (std::vector<std::string>{"day_of_week", "day_of_week_ahead 1", "day_of_week_ahead 2",
                                               "day_of_week_ahead 3", "day_of_week_ahead 4", "day_of_week_ahead 5",
                                               "day_of_week_ahead 6", "day_of_week_ahead 7"}));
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
    EXPECT_EQ(kept_plan(0), (std::vector<std::string>{"d0 10:00 312"}));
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
    PlanStart start{{WED, THU, FRI, SAT, SUN, MON, TUE, WED}, "10:00"};
    PricePlanEntry plan[4];
    ASSERT_EQ(build_price_plan(2, 9, 3, 100, &start, plan, 4), 4);
    EXPECT_EQ(step_of(plan[2]), "d5 08:00 132");
    EXPECT_EQ(plan[3].figure, PRICE_PLAN_UNKNOWN);
    EXPECT_EQ(describe_step(plan[3].day * 1440 + plan[3].minute, 0), "d5 18:00 0");
    EXPECT_EQ(build_price_plan(2, 9, 3, 100, &start, plan, 1), 0);
    PlanStart no_time{{WED, THU, FRI, SAT, SUN, MON, TUE, WED}, "1O:00"};
    EXPECT_EQ(build_price_plan(2, 9, 3, 100, &no_time, plan, 4), 0);
    // A date the host gave no weekday for has no changes.
    PlanStart gap{{WED, THU, FRI, -1, SUN, MON, TUE, WED}, "10:00"};
    PricePlanEntry full[PRICE_PLAN_MAX_ENTRIES];
    ASSERT_EQ(build_price_plan(2, 9, 3, 100, &gap, full, PRICE_PLAN_MAX_ENTRIES), 4);
    EXPECT_EQ(step_of(full[1]), "d5 08:00 132");
}

TEST(PricePlan, AFullPlanReadsTheScheduleNoFurther) {
    auto host = start_velko(plan_options("2024-03-06 10:00:30", 9, 7));
    // A dense Wednesday: a change every minute from 11:00 to 20:59.
    std::vector<RateEntry> dense;
    for (int minute = 0; minute < 600; ++minute) {
        const std::string time = fmt::format("{:02}:{:02}", 11 + minute / 60, minute % 60);
        dense.push_back(rate_entry(2, WED, time.c_str(), 1 + minute % 2));
    }
    PricePlanEntry plan[4];
    std::vector<std::string> trace;
    ASSERT_EQ(traced_wednesday_plan(*host, dense, plan, 4, trace), 4);
    EXPECT_EQ(step_of(plan[2]), "d0 11:01 120");
    EXPECT_EQ(plan[3].figure, PRICE_PLAN_UNKNOWN);
    EXPECT_EQ(describe_step(plan[3].day * 1440 + plan[3].minute, 0), "d0 11:02 0");
    // Once the plan is cut, no further record is read: a few steps, not a
    // walk through the day and the week.
    EXPECT_LT(calls_named(trace, "query_record").size(), 10u);
}

TEST(PricePlan, OfManyChangesAtAMinuteTheFirstStoredCountsAndTheWalkSkipsWhatCannotCount) {
    auto host = start_velko(plan_options("2024-03-06 10:00:30", 9, 7));
    // Wednesday, group 2: a hundred changes before 10:00, then from 11:00 a
    // minute after minute of four changes each, the first stored 3 or 4 and
    // the three after it 7, 8 and 9.
    std::vector<RateEntry> entries;
    for (int minute = 0; minute < 100; ++minute) {
        const std::string time = fmt::format("{:02}:{:02}", 4 + minute / 60, minute % 60);
        entries.push_back(rate_entry(2, WED, time.c_str(), 9));
    }
    for (int later : {0, 7, 8, 9})
        for (int minute = 0; minute < 40; ++minute) {
            const std::string time = fmt::format("11:{:02}", minute);
            entries.push_back(rate_entry(2, WED, time.c_str(), later == 0 ? 3 + minute % 2 : later));
        }
    PricePlanEntry plan[20];
    std::vector<std::string> trace;
    ASSERT_EQ(traced_wednesday_plan(*host, entries, plan, 20, trace), 20);
    EXPECT_EQ(step_of(plan[0]), "d0 10:00 148");
    EXPECT_EQ(step_of(plan[1]), "d0 11:00 124");
    EXPECT_EQ(step_of(plan[2]), "d0 11:01 128");
    EXPECT_EQ(step_of(plan[18]), "d0 11:17 128");
    EXPECT_EQ(plan[19].figure, PRICE_PLAN_UNKNOWN);
    EXPECT_EQ(describe_step(plan[19].day * 1440 + plan[19].minute, 0), "d0 11:18 0");
    // The walk starts after 10:00 and seeks past the rest of each minute:
    // not the 170 records a walk from 00:00 record by record would read.
    EXPECT_LT(calls_named(trace, "get_record").size() + calls_named(trace, "query_record").size(), 30u);
}

// Monday 17:59:30: VERA (VIP) on channels 4 and 5 of group 2, a USER on
// channel 6 and one on channel 0 of group 1, whose price does not change.
TEST(PricePlan, AtTheChangeMinuteEveryCallerOnTheGroupIsHandedTheirPlanFromThen) {
    auto host = start_velko(plan_options("2024-03-04 17:59:30", 9, 7));
    host->log_on(0);
    host->log_on(4, vip());
    bbshost::TestUser vera2 = vip();
    vera2.user_id = "VERA2";
    host->log_on(5, vera2);
    bbshost::TestUser plain;
    plain.user_id = "PLAIN";
    host->log_on(6, plain);
    for (int16_t channel : {0, 4, 5, 6}) host->take_output(channel);
    host->trace(true);
    host->take_trace();

    host->advance(15);  // 17:59:45: group 2's refresh, no change yet
    EXPECT_TRUE(calls_named(host->take_trace(), "announce_price_plan").empty());
    host->advance(45);  // 18:00:30: group 2's next refresh sets rate 2
    EXPECT_EQ(calls_named(host->take_trace(), "announce_price_plan"),
              (std::vector<std::string>{"announce_price_plan 4 4", "announce_price_plan 5 4",
                                        "announce_price_plan 6 4"}));
    EXPECT_EQ(kept_plan(4), (std::vector<std::string>{"d0 18:00 120", "d1 08:00 148", "d5 20:00 116",
                                                      "d7 08:00 132"}));
    EXPECT_EQ(kept_plan(6), (std::vector<std::string>{"d0 18:00 108", "d1 08:00 136", "d5 20:00 104",
                                                      "d7 08:00 120"}));
    for (int16_t channel : {4, 5})
        EXPECT_EQ(host->take_output(channel),
                  "\nThe price on your line has changed: 120 credits per minute until Tue 08:00, then 148.\n");
    EXPECT_EQ(host->take_output(6),
              "\nThe price on your line has changed: 108 credits per minute until Tue 08:00, then 136.\n");
    EXPECT_EQ(host->take_output(0), "");
    // The charge agrees: from this tick on VERA pays 2 + 3 every 15 seconds.
    const int64_t before = host->balance("VERA");
    host->advance(15);
    EXPECT_EQ(before - host->balance("VERA"), 5);
    EXPECT_TRUE(calls_named(host->take_trace(), "announce_price_plan").empty());
}

// A logon within a change minute before the group's refresh has seen it:
// the plan starts with the price the refresh puts in force, which then tells
// the caller nothing new.
TEST(PricePlan, ALogonWithinAChangeMinuteBeforeTheRefreshHasTheNewPrice) {
    auto host = start_velko(plan_options("2024-03-04 17:59:40", 9, 7));  // ticks at :55, :10, :25, :40
    host->advance(25);  // 18:00:05: group 2's last refresh saw 17:59
    EXPECT_EQ(current_rates[2], 5);
    host->log_on(4, vip());
    EXPECT_EQ(kept_plan(4), (std::vector<std::string>{"d0 18:00 120", "d1 08:00 148", "d5 20:00 116",
                                                      "d7 08:00 132"}));
    const std::string logon = host->take_output(4);
    EXPECT_NE(logon.find("132"), std::string::npos) << logon;  // the notice: the rate in force
    EXPECT_NE(logon.find("On this line: 120 credits per minute until Tue 08:00, then 148."), std::string::npos)
        << logon;
    host->trace(true);
    host->take_trace();
    host->advance(40);  // 18:00:40: the refresh sets rate 2 and hands the plan again
    EXPECT_EQ(current_rates[2], 2);
    EXPECT_EQ(calls_named(host->take_trace(), "announce_price_plan"),
              std::vector<std::string>{"announce_price_plan 4 4"});
    EXPECT_EQ(host->take_output(4), "");
}

// Europe/Berlin, Sunday 2024-03-31: 01:59:59 is followed by 03:00:00. Group
// 1 has rate 4 from Saturday 12:00 and rate 9 from Sunday 02:30, a minute
// the clock skips.
TEST(PricePlan, MinutesTheClockSkipsHandThePlanAgainAsTheChargingTakesThem) {
    struct Case {
        const char *what;
        bool catch_up;  // option 7
        const char *told;
    };
    const Case cases[] = {
        {"option 7 yes: the 02:30 change is in force from 03:00", true,
         "\nThe price on your line has changed: 36 credits per minute until Sat 12:00, then 16.\n"},
        {"option 7 no: the change waits a week", false,
         "\nThe prices ahead on your line have changed: 16 credits per minute until next Sun 02:30, then 36.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelkoOptions options;
        options.start = "2024-03-31 01:59:00";
        options.zone = "Europe/Berlin";
        options.seed.rates = {rate_entry(1, SAT, "12:00", 4), rate_entry(1, SUN, "02:30", 9)};
        options.logon_rate_offset = 0;
        options.price_plan = true;
        options.catch_up = c.catch_up;
        auto host = start_velko(options);
        host->log_on(0);
        EXPECT_NE(host->take_output(0).find("On this line: 16 credits per minute until 02:30, then 36."),
                  std::string::npos);
        host->advance(60);  // the tick of 03:00:00 refreshes group 1
        EXPECT_EQ(host->take_output(0), c.told);
        EXPECT_EQ(current_rates[1], c.catch_up ? 9 : 4);
    }
}

TEST(PricePlan, WithTheOptionOffTheTickCallsNothingNew) {
    VelkoOptions options = plan_options("2024-03-04 17:59:30", 9, 7);
    options.price_plan = false;
    auto host = start_velko(options);
    host->log_on(4, vip());
    host->trace(true);
    host->take_trace();
    host->advance(60);  // over group 2's refresh at 18:00:30
    EXPECT_EQ(current_rates[2], 2);
    EXPECT_TRUE(calls_named(host->take_trace(), "announce_price_plan").empty());
    EXPECT_TRUE(kept_plan(4).empty());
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
