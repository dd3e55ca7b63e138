// schedule_change_test.cpp - what a rate form save and a console deletion do
// to the rates in force, with option 6 yes, no, and left out of velko.mcv
// (which reads as no): the rate view right after the change and the charge
// of the next tick, and the price plans handed again to the callers on the
// groups the change touched, on the real host with the shipped message file.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/prices/price_plan_book.h"
#include "form_session.h"
#include "velko/core/module_data.h"
#include "velko/forms/form_templates.h"

using velko_test::calls_named;
using velko_test::FormSession;
using velko_test::rate_entry;
using velko_test::VelkoOptions;

namespace {

enum { SUN, MON };
enum { CALLER_CHANNEL = 1 };  // group 1, like the sysop's channel 0
constexpr int64_t CREDITS = 100000;

struct OptionCase {
    const char *name;
    std::optional<bool> option;  // option 6 in velko.mcv; unset: left out
    bool follows;                // the rates in force follow the change at once
};
void PrintTo(const OptionCase &c, std::ostream *out) { *out << c.name; }

// Monday 12:00, group 1: rate 5 since Monday 08:00, rate 3 since Sunday
// 10:00 (the one in force once 5 is gone). A caller on channel 1. PLANS:
// option 31 (price plans handed to the callers).
FormSession console_with(const OptionCase &c, bool plans = false) {
    VelkoOptions options;
    options.price_plan = plans;
    options.start = "2024-03-04 12:00:00";  // Monday
    options.seed.rates = {rate_entry(1, MON, "08:00", 5), rate_entry(1, SUN, "10:00", 3)};
    if (c.option) {
        options.rates_follow_changes = c.option;
    } else {
        options.left_out = {6, 27};  // a message file from before option 6
    }
    return FormSession(options);
}

void log_caller_on(FormSession &session) {
    bbshost::TestUser caller;
    caller.user_id = "CALLER1";
    caller.credits = CREDITS;
    session.host->log_on(CALLER_CHANNEL, caller);
}

// The rate the view 'S' shows for group 1 ("<22 1 N>" of the tagged output).
int group1_in_view(FormSession &session) {
    session.host->send_line(session.channel, "S");
    const std::string view = session.host->take_output(session.channel);
    const size_t at = view.find("<22 1 ");
    EXPECT_NE(at, std::string::npos) << view;
    return at == std::string::npos ? -1 : std::stoi(view.substr(at + 6));
}

// What the next tick takes from the caller.
int64_t next_tick_charge(FormSession &session) {
    const int64_t before = session.host->balance("CALLER1");
    session.host->advance(15);
    return before - session.host->balance("CALLER1");
}

// The messages printed once a form has ended (after the host clears the
// form's screen).
std::string messages_after_form(const std::string &output) {
    const size_t at = output.find('<');
    return at == std::string::npos ? std::string() : output.substr(at);
}

class ScheduleChangeTest : public testing::TestWithParam<OptionCase> {};

TEST_P(ScheduleChangeTest, ASavedScheduleIsInForceAtOnceOnlyWithTheOption) {
    const OptionCase &c = GetParam();
    FormSession session = console_with(c);
    log_caller_on(session);
    EXPECT_EQ(rates_follow_changes, c.follows ? 1 : 0);
    // Rate 9 from Monday 11:00, an hour ago: no change minute of it comes today.
    session.open("R A");
    ASSERT_TRUE(session.set(0, "9"));
    ASSERT_TRUE(session.set(rate_form_time_field(1, MON), "11:00"));
    const std::string after = messages_after_form(session.finish(RATE_FORM_DONE, "SAVE"));
    EXPECT_EQ(after, c.follows ? "<27><9><12><13>" : "<9><12><13>");
    const int in_force = c.follows ? 9 : 5;
    EXPECT_EQ(current_rates[1], in_force);
    EXPECT_EQ(group1_in_view(session), in_force);
    EXPECT_EQ(next_tick_charge(session), in_force);
}

TEST_P(ScheduleChangeTest, ADeletedScheduleLeavesTheRateAtOnceOnlyWithTheOption) {
    const OptionCase &c = GetParam();
    FormSession session = console_with(c);
    log_caller_on(session);
    EXPECT_EQ(next_tick_charge(session), 5);
    session.host->send_line(session.channel, "R D 5");
    const std::string deleted = session.host->take_output(session.channel);
    EXPECT_EQ(deleted.substr(deleted.find("<18>")), c.follows ? "<18><27><17 5>" : "<18><17 5>");
    const int in_force = c.follows ? 3 : 5;  // Sunday's rate 3 is the one still in force
    EXPECT_EQ(group1_in_view(session), in_force);
    EXPECT_EQ(next_tick_charge(session), in_force);
}

TEST_P(ScheduleChangeTest, QuitChangesNothing) {
    const OptionCase &c = GetParam();
    FormSession session = console_with(c);
    session.open("R E 5");
    ASSERT_TRUE(session.set(rate_form_time_field(1, MON), "00:00"));
    EXPECT_EQ(messages_after_form(session.finish(RATE_FORM_DONE, "QUIT")), "<9><12><13>");
    EXPECT_EQ(current_rates[1], 5);
}

// The steps of CHANNEL's kept price plan, "d7 11:00 36" (date, time, price).
std::vector<std::string> kept_plan(int16_t channel) {
    std::vector<std::string> out;
    if (const bbshost::PricePlan *plan = bbshost::price_plan_book().plan_of(channel)) {
        for (const bbshost::PriceStep &step : plan->steps()) {
            char text[32];
            std::snprintf(text, sizeof text, "d%d %02d:%02d %d", step.minute / 1440, step.minute % 1440 / 60,
                          step.minute % 60, step.figure ? *step.figure : -1);
            out.push_back(text);
        }
    }
    return out;
}

TEST_P(ScheduleChangeTest, CallersOnTheGroupsTheChangeTouchedAreHandedTheirPlanAgain) {
    const OptionCase &c = GetParam();
    FormSession session = console_with(c, true);
    log_caller_on(session);
    bbshost::TestUser other;
    other.user_id = "CALLER4";
    session.host->log_on(4, other);  // group 2: no schedules, not touched
    EXPECT_EQ(kept_plan(CALLER_CHANNEL), (std::vector<std::string>{"d0 12:00 20", "d6 10:00 12", "d7 08:00 20"}));
    session.host->take_output(CALLER_CHANNEL);
    session.host->take_output(4);
    session.host->trace(true);
    session.host->take_trace();

    // Rate 9 from Monday 11:00 on group 1.
    session.open("R A");
    ASSERT_TRUE(session.set(0, "9"));
    ASSERT_TRUE(session.set(rate_form_time_field(1, MON), "11:00"));
    session.finish(RATE_FORM_DONE, "SAVE");
    EXPECT_EQ(calls_named(session.host->take_trace(), "announce_price_plan"),
              (std::vector<std::string>{"announce_price_plan 0 4", "announce_price_plan 1 4"}));
    if (c.follows) {
        EXPECT_EQ(kept_plan(CALLER_CHANNEL),
                  (std::vector<std::string>{"d0 12:00 36", "d6 10:00 12", "d7 08:00 20", "d7 11:00 36"}));
        EXPECT_EQ(session.host->take_output(CALLER_CHANNEL),
                  "\nThe price on your line has changed: 36 credits per minute until Sun 10:00, then 12.\n");
    } else {
        // The rate in force stays until its next change minute; the week
        // ahead has the new change, and the price now and the next change
        // are what the caller was told.
        EXPECT_EQ(kept_plan(CALLER_CHANNEL),
                  (std::vector<std::string>{"d0 12:00 20", "d6 10:00 12", "d7 08:00 20", "d7 11:00 36"}));
        EXPECT_EQ(session.host->take_output(CALLER_CHANNEL), "");
    }
    EXPECT_EQ(session.host->take_output(4), "");

    // Deleting rate 5 (from the rate menu the form returned to) touches
    // group 1 again: the plan loses Monday 08:00. The price now and the next
    // change stay as told.
    session.host->send_line(session.channel, "D 5");
    EXPECT_EQ(calls_named(session.host->take_trace(), "announce_price_plan"),
              (std::vector<std::string>{"announce_price_plan 0 3", "announce_price_plan 1 3"}));
    const std::string now = c.follows ? "d0 12:00 36" : "d0 12:00 20";
    EXPECT_EQ(kept_plan(CALLER_CHANNEL), (std::vector<std::string>{now, "d6 10:00 12", "d7 11:00 36"}));
    EXPECT_EQ(session.host->take_output(CALLER_CHANNEL), "");
}

INSTANTIATE_TEST_SUITE_P(Option6, ScheduleChangeTest,
                         testing::Values(OptionCase{"Yes", true, true}, OptionCase{"No", false, false},
                                         OptionCase{"LeftOut", std::nullopt, false}),
                         [](const testing::TestParamInfo<OptionCase> &info) { return info.param.name; });

// Resolving again is the start-up resolution, not a look at the saved entry
// alone: a save whose only time lies later today leaves the rate that the
// week's earlier changes put in force, and that time still takes effect at
// its minute.
TEST(ScheduleChange, ASaveResolvesTheWholeWeekAgainAsAtStartUp) {
    FormSession session = console_with({"Yes", true, true});
    log_caller_on(session);
    session.open("R E 5");
    ASSERT_TRUE(session.set(rate_form_time_field(1, MON), "12:01"));
    session.finish(RATE_FORM_DONE, "SAVE");
    EXPECT_EQ(current_rates[1], 3);  // 5 now starts at 12:01; Sunday's 3 is in force until then
    EXPECT_EQ(next_tick_charge(session), 3);
    session.host->advance(45);  // the ticks within 12:01 refresh group 1
    EXPECT_EQ(current_rates[1], 5);
}

}  // namespace
