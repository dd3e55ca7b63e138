// login_hold_e2e_test.cpp - the user id and address holds against guesses
// sent all at once over real sockets, honest callers from one address all
// let on through its check queue, a full queue, and what the console log
// shows of a user id typed at the prompt.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bbshost/accounts/account_store.h"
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
    for (const auto &client : clients) n += client->contains_wrapped(part);
    return n;
}

// CALLERS from one address, each with the password prompt on screen for
// USER_IDS[i % size], send PASSWORDS[i % size] all at once; waits until every
// one has an answer (the menu, "Login incorrect.", or the call ended).
void send_all_at_once(NetTestHost &host, std::vector<std::unique_ptr<TelnetClient>> &callers,
                      const std::vector<std::string> &user_ids, const std::vector<std::string> &passwords) {
    const std::size_t n = callers.size();
    ASSERT_TRUE(pump_all(host, callers, [&] { return count_with(callers, "User id: ") == n; }));
    for (std::size_t i = 0; i < n; ++i) callers[i]->line(user_ids[i % user_ids.size()]);
    ASSERT_TRUE(pump_all(host, callers, [&] { return count_with(callers, "Password: ") == n; }));
    for (std::size_t i = 0; i < n; ++i) callers[i]->line(passwords[i % passwords.size()]);
    ASSERT_TRUE(pump_all(host, callers, [&] {
        std::size_t answered = 0;
        for (const auto &c : callers)
            answered += c->contains(kMenuPrompt) || c->contains("Login incorrect.") || c->closed();
        return answered == n;
    }, 30000));
}

// 40 callers from one address send wrong guesses at one user id at once. The
// user id's hold (5) counts the checks still running, so however many run
// at once, exactly 5 reach the account's hash (the password worker counts
// them); the rest are checked against the hash nobody knows. The address's
// hold (10, or none) bounds how many are checked at all: a check starts only
// while the address's failures and running checks stay below it, and the
// callers still waiting when it is reached are told the address is held.
TEST(LoginHoldEndToEnd, SimultaneousWrongGuessesAtOneUserReachTheHashAtMostTheHold) {
    constexpr int kCallers = 40;
    constexpr int kUserHold = 5;
    struct Case {
        const char *name;
        int checks_per_address;
        int address_hold;
    };
    const Case cases[] = {
        {"four at once, address hold 10", 4, 10},
        {"sixteen at once, address hold 10", 16, 10},
        {"sixteen at once, no address hold", 16, 0},
        {"all at once, no address hold", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetTestOptions options;
        options.group1_channels = kCallers;
        options.limits.max_connections_per_address = 0;
        options.throttle.user_id_failures = kUserHold;
        options.throttle.address_failures = c.address_hold;
        options.throttle.checks_per_address = c.checks_per_address;
        NetTestHost host(options);
        std::vector<std::unique_ptr<TelnetClient>> callers;
        for (int i = 0; i < kCallers; ++i) callers.push_back(host.connect(0));
        send_all_at_once(host, callers, {"Anna"}, {"not her password"});
        const std::size_t incorrect = count_with(callers, "Login incorrect.");
        const std::size_t held_address = count_with(callers, "Too many failed logins from your address.");
        EXPECT_EQ(count_with(callers, kMenuPrompt), 0u);
        EXPECT_EQ(incorrect + held_address, std::size_t(kCallers));
        EXPECT_EQ(host.net().worker().account_checks_run(), std::size_t(kUserHold));
        if (c.address_hold > 0) {
            EXPECT_EQ(host.net().worker().checks_run(), std::size_t(c.address_hold));
            EXPECT_EQ(incorrect, std::size_t(c.address_hold));
        } else {
            EXPECT_EQ(host.net().worker().checks_run(), std::size_t(kCallers));
            EXPECT_EQ(held_address, 0u);
        }
    }
}

// COUNT accounts of their own for honest callers: "Caller1" .. with
// passwords of their own.
struct Logins {
    std::vector<std::string> user_ids;
    std::vector<std::string> passwords;
};
Logins add_callers(NetTestHost &host, int count) {
    Logins logins;
    for (int i = 1; i <= count; ++i) {
        NewAccount account;
        account.user_id = "Caller" + std::to_string(i);
        account.class_name = "NORMAL";
        account.password = "pass-" + std::to_string(i * 7919) + "-word";
        account.balance = 1000;
        host.host().accounts().add(account, "2024-03-04 11:00:00");
        logins.user_ids.push_back(account.user_id);
        logins.passwords.push_back(account.password);
    }
    return logins;
}

// FAILURES wrong guesses from 127.0.0.1 at an id nobody has, one connection
// after another as the connection limit allows.
void fail_logins(NetTestHost &host, int failures) {
    using A = NetTestHost::Attempt;
    while (failures > 0) {
        auto caller = host.connect(0);
        for (int i = 0; i < 2 && failures > 0; ++i, --failures)
            ASSERT_EQ(host.attempt(*caller, "nobody", "guess"), A::incorrect);
        caller->hang_up();
        ASSERT_TRUE(host.pump_until([&] { return host.net().caller_count() == 0; }, {}));
    }
}

// 50 callers from one address (a NAT) with their own right passwords, all
// at once: only failures count on the address's hold, so none is held or
// turned away; the checks beyond the address's share run in turn, and the
// callers waiting are told so. Also when the address is 2 failures short of
// its hold: then its checks run 2 at a time, and still everyone gets on.
TEST(LoginHoldEndToEnd, FiftyHonestCallersFromOneAddressAllGetOn) {
    constexpr int kCallers = 50;
    for (const int earlier_failures : {0, 8}) {
        SCOPED_TRACE(fmt::format("{} failures before", earlier_failures));
        NetTestOptions options;
        options.group1_channels = kCallers + 1;
        options.limits.max_connections_per_address = 0;
        options.throttle.address_failures = 10;
        NetTestHost host(options);
        const Logins logins = add_callers(host, kCallers);
        fail_logins(host, earlier_failures);
        std::vector<std::unique_ptr<TelnetClient>> callers;
        for (int i = 0; i < kCallers; ++i) callers.push_back(host.connect(0));
        send_all_at_once(host, callers, logins.user_ids, logins.passwords);
        EXPECT_EQ(count_with(callers, kMenuPrompt), std::size_t(kCallers));
        EXPECT_EQ(count_with(callers, "Login incorrect."), 0u);
        EXPECT_EQ(count_with(callers, "Too many"), 0u);
        // The first few of the address's checks start at once; with fifty
        // passwords read in one turn of the loop, the others wait.
        EXPECT_GE(count_with(callers, "\r\nChecking...\r\n"), 1u);
        for (const auto &c : callers) EXPECT_FALSE(c->closed());
        EXPECT_EQ(host.net().worker().account_checks_run(), std::size_t(kCallers));
        EXPECT_FALSE(host.logged("login refused"));
    }
}

// One check of the address at a time and two may wait: of six callers whose
// passwords come at once, the first is checked, two are told to wait and get
// on in turn, and the other three are told the queue is full and let go. A
// refusal counts as nothing: none of their passwords is checked, no failure
// is recorded (the address's room is its whole hold), and a refused caller
// who calls again gets on.
TEST(LoginHoldEndToEnd, AFullCheckQueueEndsTheCallAndCountsNothing) {
    constexpr int kCallers = 6;
    NetTestOptions options;
    options.group1_channels = kCallers + 1;
    options.limits.max_connections_per_address = 0;
    options.throttle.address_failures = 10;
    options.throttle.checks_per_address = 1;
    options.throttle.waiting_checks_per_address = 2;
    NetTestHost host(options);
    const Logins logins = add_callers(host, kCallers);
    std::vector<std::unique_ptr<TelnetClient>> callers;
    for (int i = 0; i < kCallers; ++i) callers.push_back(host.connect(0));
    send_all_at_once(host, callers, logins.user_ids, logins.passwords);
    constexpr std::string_view kFull =
        "Too many logins from your address are waiting to be checked. Please call again later.\r\n";
    EXPECT_EQ(count_with(callers, kMenuPrompt), 3u);
    EXPECT_EQ(count_with(callers, "\r\nChecking...\r\n"), 2u);
    EXPECT_EQ(count_with(callers, kFull), 3u);
    std::size_t refused_at = kCallers;
    for (std::size_t i = 0; i < callers.size(); ++i) {
        if (!callers[i]->contains_wrapped(kFull)) continue;
        EXPECT_TRUE(callers[i]->closed()) << i;
        EXPECT_FALSE(callers[i]->contains(kMenuPrompt)) << i;
        refused_at = i;
    }
    EXPECT_EQ(host.net().worker().checks_run(), 3u);
    EXPECT_EQ(host.net().throttle().address_room("127.0.0.1", 0, RealTimers::now_ms()), 10);
    EXPECT_FALSE(host.logged("login failed"));
    EXPECT_TRUE(host.logged("login refused: 2 logins from 127.0.0.1 waiting to be checked already"));
    ASSERT_LT(refused_at, callers.size());
    auto again = host.connect(0);
    EXPECT_TRUE(host.log_in(*again, logins.user_ids[refused_at], logins.passwords[refused_at]));
}

// Another process holds host.db while a caller's check is to start: the
// account's hash cannot be read, so the caller is told and let go, nothing
// is counted, its place in the queue is free again, and the host goes on.
TEST(LoginHoldEndToEnd, AnAccountFileHeldElsewhereEndsTheCallAndFreesItsPlace) {
    NetTestOptions options;
    options.throttle.checks_per_address = 1;
    NetTestHost host(options);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open((host.folder() / "host.db").string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto caller = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("User id: "); }, {caller.get()}));
    caller->line("Anna");
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("Password: "); }, {caller.get()}));
    caller->line(host.password("Anna"));
    ASSERT_TRUE(host.pump_until([&] { return caller->closed(); }, {caller.get()}));
    EXPECT_TRUE(caller->contains("The host cannot check your password just now. Please call again later."));
    EXPECT_TRUE(host.logged("login refused: cannot read the account"));
    EXPECT_EQ(host.net().worker().checks_run(), 0u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    auto again = host.connect(0);
    EXPECT_TRUE(host.log_in(*again, "Anna", host.password("Anna")));
    EXPECT_EQ(host.net().throttle().address_room("127.0.0.1", 0, RealTimers::now_ms()),
              options.throttle.address_failures);
}

// A caller on asks for his account while another process holds host.db:
// told to try again, the host serves on, and the next ask answers.
TEST(LoginHoldEndToEnd, AnAccountAskedForWhileHostDbIsHeldElsewhereIsToldLater) {
    NetTestHost host;
    auto caller = host.connect(0);
    ASSERT_TRUE(host.log_in(*caller, "Anna", host.password("Anna")));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open((host.folder() / "host.db").string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    caller->line("A");
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("Your account cannot be read just now."); },
                                {caller.get()}));
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    caller->take();
    caller->line("A");
    ASSERT_TRUE(host.pump_until([&] { return caller->contains("Anna") && caller->contains("alance"); },
                                {caller.get()}));
    EXPECT_FALSE(caller->closed());
}

// Wrong guesses at two user ids sent at once: exactly the address's hold of
// them are checked and answered "Login incorrect.", the callers still
// waiting then are told the address is held, and so is the next caller.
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
    EXPECT_EQ(count_with(callers, "Login incorrect."), 10u);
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
