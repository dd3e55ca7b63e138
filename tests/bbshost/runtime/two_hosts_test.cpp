// two_hosts_test.cpp - two hosts side by side in one process, each with its
// own data folder: the sessions, the output, the accounts and charges, the
// clock, the trace and the failures of one are not the other's, and one can
// shut down while the other runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/runtime/test_host.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// ---- the counting module -----------------------------------------------------
// Keeps nothing of its own: each line typed in it (entering it is not one)
// counts in the session record's sub-state, is answered with the count and
// the host's time of day, and is charged 10 credits. A line that starts with
// Z has a service fail (asks for an option the message file does not have);
// one that starts with D is also answered with the day of the week.

ModuleRecord count_record;

int16_t count_input() {
    begin_commands();
    if (commands_done()) return 1;  // entering the module: nothing typed yet
    const char first = next_command_char();
    if (first == 'Z') (void)yes_no_option(99);
    end_input();
    ++current_user->substate;
    print_message(1, int(current_user->substate), format_time(time_now()));
    if (first == 'D') print_message(2, int(day_of_week()));
    flush_output(current_channel);
    charge_channel(current_channel, 10, 0, CHARGE_TIME);
    return 1;
}

extern "C" void count_init() {
    count_record = ModuleRecord{};
    std::snprintf(count_record.title, sizeof count_record.title, "%s", module_title("COUNT.MDF"));
    count_record.input = count_input;
    count_record.status = default_status_routine;
    register_module(&count_record);
    select_message_file(open_message_file("count.mcv"));
}

TestHostOptions count_options(const std::string &start) {
    TestHostOptions options;
    options.modules = {{"COUNT", count_init}};
    options.start = start;
    options.files = {
        {"COUNT.MDF", "title = \"Counting test module\"\n"
                      "message_file = \"count.mcv\"\n"
                      "[messages]\n"
                      "1 = [\"number\", \"text\"]\n"
                      "2 = [\"number\"]\n"},
        {"count.mcv", "message 1 = \"line %d at %s\\n\"\nmessage 2 = \"day %d\\n\"\n"},
    };
    return options;
}

TEST(TwoHosts, RunSideBySideWithoutSharingState) {
    TestHost a(count_options("2024-03-04 12:00:00"));
    TestHost b(count_options("2025-07-01 08:30:00"));
    ASSERT_NE(a.data_folder(), b.data_folder());

    ASSERT_FALSE(a.log_on(0, {.user_id = "ANN", .credits = 1000}).turned_away);
    ASSERT_FALSE(b.log_on(1, {.user_id = "BOB", .credits = 500}).turned_away);
    EXPECT_EQ(int(a.session(0).status), SESSION_MENU);
    EXPECT_EQ(int(a.session(1).status), SESSION_FREE);
    EXPECT_EQ(int(b.session(0).status), SESSION_FREE);
    EXPECT_EQ(int(b.session(1).status), SESSION_MENU);

    ASSERT_EQ(a.enter_module(0, "COUNT"), 1);
    ASSERT_EQ(b.enter_module(1, "COUNT"), 1);
    a.take_output(0);
    b.take_output(1);

    // Lines typed on one host count in its own session records only, and are
    // answered with its own clock.
    a.send_line(0, "one");
    a.send_line(0, "two");
    b.send_line(1, "one");
    EXPECT_EQ(a.take_output(0), "line 1 at 12:00:00\r\nline 2 at 12:00:00\r\n");
    EXPECT_EQ(b.take_output(1), "line 1 at 08:30:00\r\n");
    EXPECT_EQ(a.take_output(1), "");
    EXPECT_EQ(b.take_output(0), "");
    EXPECT_EQ(int(a.session(0).substate), 2);
    EXPECT_EQ(int(b.session(1).substate), 1);

    a.advance(90);
    a.send_line(0, "three");
    b.send_line(1, "two");
    EXPECT_EQ(a.take_output(0), "line 3 at 12:01:30\r\n");
    EXPECT_EQ(b.take_output(1), "line 2 at 08:30:00\r\n");

    // Each charged its own users in its own database.
    EXPECT_EQ(a.balance("ANN"), 1000 - 3 * 10);
    EXPECT_EQ(b.balance("BOB"), 500 - 2 * 10);
    EXPECT_EQ(a.balance("BOB"), -1);
    EXPECT_EQ(b.balance("ANN"), -1);

    // The trace of one host does not see the other's calls.
    a.trace(true);
    b.send_line(1, "three");
    EXPECT_TRUE(a.take_trace().empty());
    a.send_line(0, "four");
    const std::vector<std::string> traced = a.take_trace();
    EXPECT_NE(std::find(traced.begin(), traced.end(), "charge_channel 0 10 0 1"), traced.end());
    EXPECT_TRUE(b.take_trace().empty());

    // Nor its failures.
    b.send_line(1, "zap");
    {
        const ContextScope in_b(b.host().context());
        ASSERT_EQ(host_failures().size(), 1u);
        EXPECT_NE(host_failures().front().find("option 99"), std::string::npos);
    }
    {
        const ContextScope in_a(a.host().context());
        EXPECT_TRUE(host_failures().empty());
    }

    // One shuts down; the other runs on.
    a.shutdown();
    EXPECT_FALSE(a.host().running());
    b.send_line(1, "after");
    EXPECT_EQ(b.take_output(1), "line 3 at 08:30:00\r\nline 4 at 08:30:00\r\nline 5 at 08:30:00\r\n");
    EXPECT_EQ(b.balance("BOB"), 500 - 5 * 10);
}

// The binding's exported data is the entered host's: the session table seen
// inside a routine of B is B's, also right after a call into A.
TEST(TwoHosts, TheBindingShowsTheHostThatIsEntered) {
    TestHost a(count_options("2024-03-04 12:00:00"));
    TestHost b(count_options("2024-03-04 12:00:00"));
    a.log_on(2, {.user_id = "ANN"});
    b.log_on(3, {.user_id = "BOB"});
    {
        const ContextScope in_a(a.host().context());
        EXPECT_EQ(&session_table[2], &a.session(2));
        EXPECT_EQ(int(session_table[3].status), SESSION_FREE);
    }
    {
        const ContextScope in_b(b.host().context());
        EXPECT_EQ(&session_table[3], &b.session(3));
        EXPECT_EQ(int(session_table[2].status), SESSION_FREE);
        EXPECT_STREQ(account_of_channel(3)->user_id, "BOB");
    }
}

// The clock's zone and holidays and the low-credit warnings are each host's
// own: one answers a holiday and warns nobody, the other, in another zone,
// answers the real weekday and warns its caller.
TEST(TwoHosts, EachHasItsOwnCalendarAndWarnings) {
    TestHostOptions holiday = count_options("2024-03-04 12:00:00");  // a Monday
    holiday.zone = "America/New_York";
    holiday.holidays = {{"2024-03-04", 0}};  // answered as a Sunday
    holiday.charging.warn_minutes = {};
    TestHostOptions plain = count_options("2024-03-04 12:00:00");
    plain.charging.warn_minutes = {5};
    TestHost a(holiday);
    TestHost b(plain);

    // 150 credits at 10 a line, 40 a minute: 140 left after the first line,
    // below the 5-minute mark.
    ASSERT_FALSE(a.log_on(0, {.user_id = "ANN", .credits = 150}).turned_away);
    ASSERT_FALSE(b.log_on(0, {.user_id = "BOB", .credits = 150}).turned_away);
    ASSERT_EQ(a.enter_module(0, "COUNT"), 1);
    ASSERT_EQ(b.enter_module(0, "COUNT"), 1);
    a.take_output(0);
    b.take_output(0);

    const struct {
        int64_t advance;  // seconds, on both hosts, before the line
        const char *a, *b;
    } steps[] = {
        {0, "line 1 at 12:00:00\r\nday 0\r\n",
         "line 1 at 12:00:00\r\nday 1\r\n\r\nAbout 4 minutes of credit left at 40 credits per minute.\r\n"},
        {3600, "line 2 at 13:00:00\r\nday 0\r\n", "line 2 at 13:00:00\r\nday 1\r\n"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.a);
        a.advance(step.advance);
        b.advance(step.advance);
        a.send_line(0, "d");
        b.send_line(0, "d");
        EXPECT_EQ(a.take_output(0), step.a);
        EXPECT_EQ(b.take_output(0), step.b);
    }
    {
        const ContextScope in_a(a.host().context());
        EXPECT_EQ(host_clock().zone_name(), "America/New_York");
    }
    {
        const ContextScope in_b(b.host().context());
        EXPECT_EQ(host_clock().zone_name(), "UTC");
    }
}

}  // namespace
}  // namespace bbshost
