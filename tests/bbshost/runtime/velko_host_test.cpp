// velko_host_test.cpp - the VELKO module on the whole host: start-up, a tick,
// a logon and a walk through the console, end to end.
#include <gtest/gtest.h>

#include "bbshost/runtime/test_host.h"

extern "C" void _INIT__VELKO(void);

namespace bbshost {
namespace {

TEST(VelkoOnTheHost, StartsChargesAndServesTheConsole) {
    TestHost host({.modules = {{"VELKO", _INIT__VELKO}}});
    const LogonOutcome outcome = host.log_on(0, {.user_id = "SYSOP", .class_name = "SYSOP", .sysop = true,
                                                 .rate_console = true});
    EXPECT_FALSE(outcome.turned_away);
    EXPECT_EQ(host.enter_module(0, "VELKO", "go"), 1);
    const std::string menu = host.take_output(0);
    EXPECT_FALSE(menu.empty());
    EXPECT_EQ(host.send_line(0, "X"), 0);
    EXPECT_EQ(int(host.session(0).status), SESSION_MENU);
    host.advance(15);
}

}  // namespace
}  // namespace bbshost
