// login_hold_e2e_test.cpp - the user id and address holds against guesses
// sent all at once over real sockets, and what the console log shows of a
// user id typed at the prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net_test_host.h"

namespace bbshost::test {
namespace {

// Turns HOST's loop and polls every one of CLIENTS until DONE or TIMEOUT_MS.
bool pump_all(NetTestHost &host, std::vector<std::unique_ptr<TelnetClient>> &clients,
              const std::function<bool()> &done, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        host.host().loop().run_once(2);
        for (auto &client : clients) client->poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

std::size_t count_with(const std::vector<std::unique_ptr<TelnetClient>> &clients, std::string_view part) {
    std::size_t n = 0;
    for (const auto &client : clients) n += client->contains(part);
    return n;
}

// 40 callers from one address at one user id, each with the password
// prompt on screen, send their passwords at once: the holds (5 for the user
// id, 10 for the address) count the checks still running, so at most 5
// reach the account's hash.
TEST(LoginHoldEndToEnd, SimultaneousGuessesAtOneUserReachTheHashAtMostTheHold) {
    constexpr int kCallers = 40;
    NetTestOptions options;
    options.group1_channels = kCallers;
    options.limits.max_connections_per_address = 0;
    options.throttle.user_id_failures = 5;
    options.throttle.address_failures = 10;
    NetTestHost host(options);
    std::vector<std::unique_ptr<TelnetClient>> callers;
    for (int i = 0; i < kCallers; ++i) callers.push_back(host.connect(0));
    ASSERT_TRUE(pump_all(host, callers, [&] { return count_with(callers, "User id: ") == kCallers; }));
    for (auto &c : callers) c->line("Anna");
    ASSERT_TRUE(pump_all(host, callers, [&] { return count_with(callers, "Password: ") == kCallers; }));
    // Every guess is her right password: each one that reaches her hash logs
    // her on, each one held back is answered as a wrong password would be.
    const std::string password = host.password("Anna");
    for (auto &c : callers) c->line(password);
    auto answered = [&] {
        std::size_t n = 0;
        for (const auto &c : callers)
            n += c->contains(kMenuPrompt) || c->contains("(y/N)") || c->contains("Login incorrect.") ||
                 c->contains("Too many failed logins from your address.") || c->closed();
        return n == kCallers;
    };
    ASSERT_TRUE(pump_all(host, callers, answered));
    const std::size_t logged_on = count_with(callers, kMenuPrompt) + count_with(callers, "(y/N)");
    const std::size_t held_user = count_with(callers, "Login incorrect.");
    const std::size_t held_address = count_with(callers, "Too many failed logins from your address.");
    EXPECT_GE(logged_on, 1u);
    EXPECT_LE(logged_on, 5u);
    EXPECT_EQ(logged_on + held_user + held_address, std::size_t(kCallers));
    // Past the address's hold of 10 checks at once, the rest are turned away
    // without a check.
    EXPECT_GE(held_address, std::size_t(kCallers - 10));
}

// The same guesses, all wrong, leave the holds counting every one of them:
// the address stays held for the next caller.
TEST(LoginHoldEndToEnd, SimultaneousWrongGuessesHoldTheAddress) {
    constexpr int kCallers = 20;
    NetTestOptions options;
    options.group1_channels = kCallers + 1;
    options.limits.max_connections_per_address = 0;
    options.throttle.address_failures = 10;
    NetTestHost host(options);
    std::vector<std::unique_ptr<TelnetClient>> callers;
    for (int i = 0; i < kCallers; ++i) callers.push_back(host.connect(0));
    ASSERT_TRUE(pump_all(host, callers, [&] { return count_with(callers, "User id: ") == kCallers; }));
    for (int i = 0; i < kCallers; ++i) callers[i]->line(i % 2 ? "Anna" : "Bert");
    ASSERT_TRUE(pump_all(host, callers, [&] { return count_with(callers, "Password: ") == kCallers; }));
    for (auto &c : callers) c->line("not the password");
    ASSERT_TRUE(pump_all(host, callers, [&] {
        return count_with(callers, "Login incorrect.") + count_with(callers, "Too many failed logins") ==
               kCallers;
    }));
    EXPECT_LE(count_with(callers, "Login incorrect."), 10u);
    auto next = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return next->closed(); }, {next.get()}));
    EXPECT_TRUE(next->contains("Too many failed logins from your address."));
}

TEST(LoginHoldEndToEnd, AUserIdIsLoggedOnlyWhenItNamesAnAccount) {
    NetTestHost host;
    auto caller = host.connect(0);
    using A = NetTestHost::Attempt;
    // A password typed at the user id prompt, then something at the password
    // prompt: the log shows neither.
    const std::string typed = "Secret-Pass-42";
    ASSERT_EQ(host.attempt(*caller, typed, "x"), A::incorrect);
    ASSERT_EQ(host.attempt(*caller, "anna", "wrong"), A::incorrect);
    for (const std::string &line : host.log()) {
        EXPECT_EQ(line.find(typed), std::string::npos) << line;
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
    }
    EXPECT_TRUE(host.logged("channel 0 [unknown id, 14 characters]: login failed (1 on this connection"));
    // An id that names an account is shown as the account has it.
    EXPECT_TRUE(host.logged("channel 0 Anna: login failed (2 on this connection"));
    caller->hang_up();
    ASSERT_TRUE(host.pump_until([&] { return host.logged("hung up"); }, {}));
    EXPECT_TRUE(host.logged("channel 0 Anna: hung up"));
}

}  // namespace
}  // namespace bbshost::test
