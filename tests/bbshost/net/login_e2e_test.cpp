// login_e2e_test.cpp - callers log in over real loopback sockets: the right
// password, wrong ones, unknown user ids, and the throttle per connection,
// per user id and per address.
#include <gtest/gtest.h>

#include "net_test_host.h"

namespace bbshost::test {
namespace {

TEST(LoginEndToEnd, RightPasswordReachesTheHostMenu) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "anna", host.password("Anna")));
    // Character mode was negotiated: the host offered to echo.
    EXPECT_NE(anna->telnet().find(std::string{char(255), char(251), char(1)}), std::string::npos);
    EXPECT_TRUE(anna->contains("Your account"));
    EXPECT_FALSE(anna->contains("VELKO rate console")) << "not a sysop";
    EXPECT_TRUE(host.logged("channel 0 Anna: logon, class NORMAL, group 1"));
    // The password was not echoed.
    EXPECT_FALSE(anna->contains(host.password("Anna")));
}

TEST(LoginEndToEnd, WrongPasswordAndUnknownUserGetTheSameAnswer) {
    NetTestHost host;
    auto caller = host.connect(0);
    using A = NetTestHost::Attempt;
    ASSERT_EQ(host.attempt(*caller, "Anna", "not her password"), A::incorrect);
    host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()});
    const std::string wrong = caller->text();
    ASSERT_EQ(host.attempt(*caller, "Nobody", "whatever"), A::incorrect);
    host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()});
    const std::string unknown = caller->text();
    EXPECT_EQ(wrong, unknown);
    EXPECT_EQ(wrong, "\r\n\r\nLogin incorrect.\r\nUser id: ");
}

TEST(LoginEndToEnd, ThirdFailureOnAConnectionDropsIt) {
    NetTestHost host;
    auto caller = host.connect(0);
    using A = NetTestHost::Attempt;
    EXPECT_EQ(host.attempt(*caller, "Anna", "guess1"), A::incorrect);
    EXPECT_EQ(host.attempt(*caller, "Anna", "guess2"), A::incorrect);
    EXPECT_EQ(host.attempt(*caller, "Anna", "guess3"), A::incorrect);
    ASSERT_TRUE(host.pump_until([&] { return caller->closed(); }, {caller.get()}));
    EXPECT_TRUE(caller->contains("Too many failed attempts. Goodbye."));
    EXPECT_TRUE(host.logged("dropped after 3 failed logins"));
}

TEST(LoginEndToEnd, HeldUserIdFailsEvenWithTheRightPassword) {
    NetTestOptions options;
    options.throttle.user_id_failures = 2;
    NetTestHost host(options);
    using A = NetTestHost::Attempt;
    auto guesser = host.connect(0);
    EXPECT_EQ(host.attempt(*guesser, "ANNA", "wrong"), A::incorrect);
    EXPECT_EQ(host.attempt(*guesser, "anna", "wrong"), A::incorrect);
    auto anna = host.connect(1);
    EXPECT_EQ(host.attempt(*anna, "Anna", host.password("Anna")), A::incorrect);
    // Another user id is not held.
    auto bert = host.connect(1);
    EXPECT_EQ(host.attempt(*bert, "Bert", host.password("Bert")), A::menu);
}

TEST(LoginEndToEnd, HeldAddressIsRefusedAtOnce) {
    NetTestOptions options;
    options.throttle.address_failures = 2;
    NetTestHost host(options);
    using A = NetTestHost::Attempt;
    auto caller = host.connect(0);
    EXPECT_EQ(host.attempt(*caller, "x", "wrong"), A::incorrect);
    EXPECT_EQ(host.attempt(*caller, "y", "wrong"), A::incorrect);
    // The next attempt on the same connection is refused before any check.
    EXPECT_EQ(host.attempt(*caller, "Anna", host.password("Anna")), A::closed);
    EXPECT_TRUE(caller->contains("Too many failed logins from your address."));
    // So is a new connection, before it is asked anything.
    auto next = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return next->closed(); }, {next.get()}));
    EXPECT_TRUE(next->contains("Too many failed logins from your address."));
    EXPECT_FALSE(next->contains("User id: "));
}

TEST(LoginEndToEnd, EnvironmentUserNameNeverSkipsThePassword) {
    NetTestHost host;
    auto caller = host.connect(0);
    // NEW-ENVIRON offered and a USER variable sent unasked.
    caller->send_raw(std::string{char(255), char(251), char(39)} +
                     std::string{char(255), char(250), char(39), 0, 0} + "USER" + std::string{1} + "SYSOP" +
                     std::string{char(255), char(240)});
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()}));
    host.pump_for(50, {caller.get()});
    EXPECT_FALSE(caller->contains("Password: "));
    EXPECT_FALSE(caller->contains(kMenuPrompt));
    // The host refused NEW-ENVIRON.
    EXPECT_NE(caller->telnet().find(std::string{char(255), char(254), char(39)}), std::string::npos);
}

}  // namespace
}  // namespace bbshost::test
