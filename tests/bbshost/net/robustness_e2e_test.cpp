// robustness_e2e_test.cpp - what callers send or fail to do never stops the
// host serving the others: malformed telnet, oversized subnegotiations and
// lines, floods, full lines, too many connections, callers who never log in,
// who stop typing or stop reading, and the host's own shutdown.
#include <gtest/gtest.h>

#include <random>

#include "net_test_host.h"

namespace bbshost::test {
namespace {

constexpr char IAC = char(255);

// ANNA, logged in, still gets her account view.
void expect_served(NetTestHost &host, TelnetClient &anna) {
    anna.take();
    EXPECT_TRUE(host.say(anna, "a", kMenuPrompt));
    EXPECT_TRUE(anna.contains("Balance:  5000 credits"));
}

TEST(RobustnessEndToEnd, MalformedTelnetLeavesOthersServed) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    const std::string sequences[] = {
        std::string{IAC},
        std::string{IAC, char(251)},                                // WILL with the option in the next packet
        std::string{char(1)},                                       //   ... here
        std::string{IAC, char(250), char(24), 'x', IAC, 'q'},       // IAC q inside a subnegotiation
        std::string{IAC, char(240), IAC, char(241), IAC, char(0)},  // SE alone, NOP, IAC NUL
        std::string{IAC, char(246)},                                // are you there
        std::string{IAC, char(253), char(200), IAC, char(251), char(39)},  // unknown option, NEW-ENVIRON
        std::string("\x80\xff\xfe\x1b[99;99H\x07\x00", 10),
    };
    auto odd = host.connect(0);
    for (const std::string &s : sequences) {
        odd->send_raw(s);
        host.pump_for(5, {odd.get(), anna.get()});
    }
    ASSERT_TRUE(host.pump_until([&] { return odd->contains("[Yes]"); }, {odd.get()}));
    EXPECT_FALSE(odd->closed());
    // Still at the user id prompt and able to log in.
    odd->take();
    odd->type("\x15");  // Ctrl-U: away with the data bytes typed among the noise
    odd->line("");
    EXPECT_TRUE(host.pump_until([&] { return odd->contains("User id: "); }, {odd.get()}));
    expect_served(host, *anna);

    // Noise: whatever it does to that caller, the others go on.
    std::mt19937 random(7);
    std::string noise(64 * 1024, '\0');
    for (char &c : noise) c = static_cast<char>(random() & 0xff);
    auto noisy = host.connect(1);
    noisy->send_raw(noise);
    host.pump_for(100, {noisy.get(), anna.get()});
    expect_served(host, *anna);
    auto bert = host.connect(1);
    // The noisy caller may hold channel 2 still; a free channel is there.
    EXPECT_TRUE(host.log_in(*bert, "Bert", host.password("Bert")));
}

TEST(RobustnessEndToEnd, OversizedSubnegotiationIsDroppedWithAMessage) {
    NetTestOptions options;
    options.limits.max_subnegotiation = 64;
    NetTestHost host(options);
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    auto big = host.connect(1);
    big->send_raw(std::string{IAC, char(250), char(31)} + std::string(100, 'x'));
    ASSERT_TRUE(host.pump_until([&] { return big->closed(); }, {big.get()}));
    EXPECT_TRUE(big->contains_wrapped("telnet subnegotiation too long")) << big->text();
    EXPECT_TRUE(host.logged("dropped: telnet subnegotiation too long"));
    expect_served(host, *anna);
}

TEST(RobustnessEndToEnd, OverLongLinesAreRefused) {
    NetTestHost host;  // lines of at most 80 characters
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    anna->take();
    anna->line("a" + std::string(200, 'x'));
    ASSERT_TRUE(host.pump_until([&] { return anna->contains(kMenuPrompt); }, {anna.get()}));
    EXPECT_TRUE(anna->contains("That line was longer than 80 characters and was not used."));
    EXPECT_FALSE(anna->contains("Balance:"));
    // A megabyte without a line end is read and dropped, not kept.
    anna->send_raw(std::string(1 << 20, 'y'));
    host.pump_for(300, {anna.get()});
    anna->line("");
    ASSERT_TRUE(host.pump_until([&] { return anna->contains("longer than 80"); }, {anna.get()}));
    expect_served(host, *anna);
    // An over-long user id is refused and asked again.
    auto caller = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()}));
    caller->take();
    caller->line(std::string(100, 'u'));
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()}));
    EXPECT_TRUE(caller->contains("longer than 80"));
}

TEST(RobustnessEndToEnd, InputFloodWhileThePasswordIsCheckedIsDropped) {
    NetTestOptions options;
    options.limits.max_input_buffer = 1024;
    NetTestHost host(options);
    auto caller = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()}));
    caller->line("Anna");
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("Password: "); }, {caller.get()}));
    caller->send_raw(host.password("Anna") + "\r\n" + std::string(3000, 'z'));
    ASSERT_TRUE(host.pump_until([&] { return caller->closed(); }, {caller.get()}));
    EXPECT_TRUE(caller->contains("Too much input at once."));
    EXPECT_TRUE(host.logged("dropped: input buffer full"));
}

TEST(RobustnessEndToEnd, TooManyConnectionsFromOneAddressAreRefused) {
    NetTestOptions options;
    options.limits.max_connections_per_address = 2;
    NetTestHost host(options);
    auto first = host.connect(0);
    auto second = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return first->contains("User id: ") && second->contains("User id: "); },
                                {first.get(), second.get()}));
    auto third = host.connect(1);
    ASSERT_TRUE(host.pump_until([&] { return third->closed(); }, {third.get()}));
    EXPECT_TRUE(third->contains("Too many connections from your address (at most 2)."));
    EXPECT_FALSE(first->closed());
}

TEST(RobustnessEndToEnd, FullListenerSaysSo) {
    NetTestHost other;
    auto a = other.connect(0), b = other.connect(0), c = other.connect(0);
    ASSERT_TRUE(other.pump_until([&] { return c->closed(); }, {a.get(), b.get(), c.get()}));
    EXPECT_TRUE(c->contains("All 2 lines are busy. Please call again later."));
    EXPECT_FALSE(a->closed());
    // The other listener still has room.
    auto d = other.connect(1);
    EXPECT_TRUE(other.log_in(*d, "Anna", other.password("Anna")));
}

TEST(RobustnessEndToEnd, LoginDeadlineAndIdleLogoff) {
    NetTestOptions options;
    options.limits.login_timeout = 1;
    options.limits.idle_timeout = 1;
    NetTestHost host(options);
    auto silent = host.connect(0);
    auto anna = host.connect(1);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    ASSERT_TRUE(host.pump_until([&] { return silent->closed() && anna->closed(); }, {silent.get(), anna.get()}));
    EXPECT_TRUE(silent->contains("You did not log in within 1 second. Goodbye."));
    EXPECT_TRUE(anna->contains("Nothing typed for 1 second: you are logged off."));
    EXPECT_TRUE(host.logged("channel 0: login time out"));
    EXPECT_TRUE(host.logged("channel 2 Anna: idle logoff"));
}

TEST(RobustnessEndToEnd, CallerWhoStopsReadingIsDropped) {
    NetTestOptions options;
    options.limits.max_output_queue = 16 * 1024;
    NetTestHost host(options);
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    auto stuck = host.connect(1, true, 2048);
    ASSERT_TRUE(host.log_in(*stuck, "Bert", host.password("Bert")));
    // Ask for screen after screen and read none of them.
    std::string requests;
    for (int i = 0; i < 2000; ++i) requests += "w\r\n";
    stuck->send_raw(requests);
    ASSERT_TRUE(host.pump_until([&] { return host.logged("Bert: dropped: output queue full"); }, {anna.get()}));
    expect_served(host, *anna);
    // A caller who resets while the host writes to it.
    auto gone = host.connect(0);
    ASSERT_TRUE(host.log_in(*gone, "Gus", host.password("Gus")));
    gone->send_raw(requests.substr(0, 300));
    gone->hang_up();
    host.pump_for(200, {anna.get()});
    expect_served(host, *anna);
}

TEST(RobustnessEndToEnd, ShutdownTellsEveryCaller) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    auto waiting = host.connect(1);
    ASSERT_TRUE(host.pump_until([&] { return waiting->contains("User id: "); }, {waiting.get()}));
    host.host().shutdown();
    for (TelnetClient *c : {anna.get(), waiting.get()}) {
        for (int i = 0; i < 200 && c->poll(); ++i) host.pump_for(0, {});
        EXPECT_TRUE(c->closed());
        EXPECT_TRUE(c->contains("The host is shutting down. Goodbye."));
    }
    EXPECT_TRUE(host.logged("Anna: logoff: the host is shutting down"));
}

}  // namespace
}  // namespace bbshost::test
