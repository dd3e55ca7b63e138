// velko_host_test.cpp - the VELKO module on the whole host, end to end:
// start-up, logon, the console, a form run through the form driver and
// completed through the routine-call wrapper, a disconnect in a form, a tick
// and shutdown.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/runtime/test_host.h"

extern "C" void _INIT__VELKO(void);

namespace bbshost {
namespace {

// The module linked in; the test host makes the record files its
// description declares.
TestHostOptions velko_options() { return {.modules = {{"VELKO", _INIT__VELKO}}}; }

const TestUser sysop{.user_id = "SYSOP", .class_name = "SYSOP", .sysop = true, .rate_console = true};

bool has(const std::vector<std::string> &trace, const std::string &line) {
    return std::find(trace.begin(), trace.end(), line) != trace.end();
}

TEST(VelkoOnTheHost, ConsoleFormSaveComesBackToTheRateMenuThroughEventThree) {
    TestHost host(velko_options());
    EXPECT_FALSE(host.log_on(0, sysop).turned_away);
    EXPECT_EQ(host.enter_module(0, "VELKO", "go"), 1);
    EXPECT_EQ(int(host.session(0).substate), 11);  // main menu
    host.take_output(0);

    EXPECT_EQ(host.send_line(0, "R A"), 1);
    EXPECT_EQ(int(host.session(0).status), SESSION_IN_FORM);
    ASSERT_TRUE(form_running(0));
    EXPECT_TRUE(form_type(0, "25"));
    host.trace(true);
    // From the first field backwards to the last, the DONE choice.
    ASSERT_TRUE(form_key(0, FormKey::previous));
    ASSERT_TRUE(form_choose(0, "SAVE"));
    EXPECT_FALSE(form_running(0));
    const std::vector<std::string> trace = host.take_trace();
    EXPECT_TRUE(has(trace, "post_channel_event 0 3"));
    EXPECT_TRUE(has(trace, "default_status_routine 3"));
    EXPECT_EQ(int(host.session(0).status), SESSION_IN_MODULE);
    EXPECT_EQ(int(host.session(0).substate), 13);  // back in the rate menu, shown again
    EXPECT_EQ(host.send_line(0, "X"), 0);
    EXPECT_EQ(int(host.session(0).status), SESSION_MENU);
}

TEST(VelkoOnTheHost, DisconnectDuringAFormWritesAndPostsNothing) {
    TestHost host(velko_options());
    host.log_on(4, sysop);
    host.enter_module(4, "VELKO", "go");
    host.send_line(4, "R A");
    ASSERT_TRUE(form_running(4));
    host.trace(true);
    host.log_off(4);
    EXPECT_FALSE(form_running(4));
    EXPECT_EQ(int(host.session(4).status), SESSION_FREE);
    for (const std::string &line : host.take_trace()) {
        EXPECT_EQ(line.find("post_channel_event"), std::string::npos) << line;
        EXPECT_EQ(line.find("insert_record"), std::string::npos) << line;
    }
}

TEST(VelkoOnTheHost, TicksChargeEveryFifteenSecondsAndShutdownClosesTheFiles) {
    TestHost host(velko_options());
    host.log_on(1, {.user_id = "ANN"});
    host.trace(true);
    host.advance(45);
    const std::vector<std::string> trace = host.take_trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "schedule_call 15"), 3);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "charge_channel 1 0 0 1"), 3);
    host.shutdown();
    const std::vector<std::string> closing = host.take_trace();
    EXPECT_EQ(closing, (std::vector<std::string>{"close_record_file VELKOATE.DAT", "close_record_file VELKOCLS.DAT",
                                                 "close_record_file VELKOCS.DAT", "close_message_file velko.mcv"}));
}

}  // namespace
}  // namespace bbshost
