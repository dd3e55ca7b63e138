// second_module_e2e_test.cpp - a second module, the HELLO example, loaded as
// a plug-in beside the shipped one on the real host over real telnet
// sockets, with nothing about it written into the host: its greeting at
// logon, its own record file counting logons across a restart, and its entry
// in the host menu, offered by the rights its description names.
#include <gtest/gtest.h>

#include "net_test_host.h"

namespace bbshost::test {
namespace {

NetTestOptions with_hello() {
    NetTestOptions options;
    options.plugins = {{"HELLO", HELLO_SOURCE_DIR}};
    options.plugin_dir = HELLO_MODULE_DIR;
    return options;
}

TEST(SecondModuleEndToEnd, GreetsCountsLogonsInItsOwnFileAndHasItsMenuEntry) {
    NetTestHost host(with_hello());
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_TRUE(anna->contains("Hello, Anna!")) << anna->text();
    EXPECT_TRUE(anna->contains("This is your logon number 1.")) << anna->text();
    // Its entry, open to every caller, beside the host's (P too: the shipped
    // module hands over her line's price plan); the shipped module's entry
    // needs rights Anna does not have.
    EXPECT_TRUE(anna->contains("Hello: how often have I called?")) << anna->text();
    EXPECT_TRUE(anna->contains("Choice (A, P, W, H, G): ")) << anna->text();
    EXPECT_FALSE(anna->contains("VELKO rate console"));

    anna->take();
    ASSERT_TRUE(host.say(*anna, "h", kMenuPrompt)) << anna->text();
    EXPECT_TRUE(anna->contains("You have logged on 1 times.")) << anna->text();
    ASSERT_TRUE(host.say(*anna, "g", "Goodbye")) << anna->text();

    // The count is on file: after a restart of the host it goes on.
    host.restart();
    auto again = host.connect(1);
    ASSERT_TRUE(host.log_in(*again, "Anna", host.password("Anna")));
    EXPECT_TRUE(again->contains("This is your logon number 2.")) << again->text();

    // Each caller has a count of their own; the sysop sees both modules.
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    EXPECT_TRUE(sysop->contains("Hello, SYSOP!")) << sysop->text();
    EXPECT_TRUE(sysop->contains("This is your logon number 1.")) << sysop->text();
    EXPECT_TRUE(sysop->contains("Choice (A, P, W, V, H, G): ")) << sysop->text();
}

}  // namespace
}  // namespace bbshost::test
