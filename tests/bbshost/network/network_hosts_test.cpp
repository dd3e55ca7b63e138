// network_hosts_test.cpp - several hosts on one network database, each a
// process of its own (fold_host) folding its journal through a network
// link, with callers of every kind and users shared between the hosts; one
// host killed with -9 while it folds, and started again. After each: every
// ledger row is the row its host's journal charged (cut only where a
// pre-paid balance ran out), none doubled, none lost, every balance chain
// unbroken, no pre-paid balance below zero.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <thread>

#include "bbshost/network/network_schema.h"
#include "network_rows.h"
#include "pg_test_database.h"

extern char **environ;

namespace bbshost {
namespace {

constexpr uint64_t kRows = 2000;
constexpr int kUsers = 12;
constexpr int64_t kStart = 1200;  // pre-paid users run out before the end
const std::vector<std::string> kHosts = {"north", "south", "east"};

pid_t start_host(const std::string &conninfo, const std::string &host_id) {
    const std::string rows = std::to_string(kRows), users = std::to_string(kUsers);
    const char *argv[] = {VELKO_FOLD_HOST, conninfo.c_str(), host_id.c_str(), rows.c_str(), users.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, VELKO_FOLD_HOST, nullptr, nullptr, const_cast<char **>(argv), environ) != 0) return -1;
    return pid;
}

int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Hosts : public ::testing::Test {
protected:
    void SetUp() override {
        migrate_network_schema(connection);
        for (const std::string &host : kHosts) testing::add_network_host(connection, host);
        for (int u = 0; u < kUsers; ++u) testing::add_network_account(connection, fmt::format("U{}", u), kStart, u % 4 == 3);
    }

    uint64_t folded(const std::string &host) {
        return static_cast<uint64_t>(
            connection.exec("folded", "SELECT last_folded FROM hosts WHERE host_id = $1", {host}).integer(0, 0));
    }

    void expect_exact() {
        EXPECT_EQ(testing::ledger_rows(connection), static_cast<int64_t>(kRows * kHosts.size()));
        EXPECT_EQ(testing::ledger_chain_break(connection), "");
        PgResult ledger = connection.exec("read", "SELECT host_id, seq, user_id, amount, charged, flag, balance FROM ledger");
        int cut = 0;
        for (int r = 0; r < ledger.rows(); ++r) {
            const std::string host(ledger.text(r, 0));
            const uint64_t seq = static_cast<uint64_t>(ledger.integer(r, 1));
            const ChargeRow want = testing::host_charge_row(host, seq, kUsers);
            SCOPED_TRACE(fmt::format("{} {}", host, seq));
            ASSERT_EQ(ledger.text(r, 2), std::string(want.user_id));
            ASSERT_EQ(ledger.integer(r, 3), want.amount);
            ASSERT_EQ(ledger.integer(r, 5), want.flag);
            const int64_t charged = ledger.integer(r, 4);
            if (charged != want.charged) {
                ASSERT_EQ(want.flag, 0) << "a post-paid charge was cut";
                ASSERT_LT(charged, want.charged);
                ASSERT_EQ(ledger.integer(r, 6), 0) << "cut although the balance had not run out";
                ++cut;
            }
        }
        EXPECT_GT(cut, 0) << "no pre-paid balance ran out: the test proves less than it says";
        PgResult balances = connection.exec(
            "balances", "SELECT b.user_key, b.balance, b.post_paid, coalesce((SELECT sum(charged) FROM ledger l "
                        "WHERE upper(l.user_id) = b.user_key), 0) FROM balances b");
        for (int r = 0; r < balances.rows(); ++r) {
            SCOPED_TRACE(std::string(balances.text(r, 0)));
            EXPECT_EQ(balances.integer(r, 1), kStart - balances.integer(r, 3));
            if (balances.text(r, 2) == "f") {
                EXPECT_GE(balances.integer(r, 1), 0);
            }
        }
    }

    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
};

TEST_F(Hosts, ThreeHostsChargingTheSameUsersFoldEachRowOnce) {
    std::vector<pid_t> pids;
    for (const std::string &host : kHosts) pids.push_back(start_host(database.conninfo(), host));
    for (pid_t pid : pids) EXPECT_EQ(exit_status(pid), 0);
    expect_exact();
}

TEST_F(Hosts, AHostKilledInItsFoldFoldsOnOnceWhenStartedAgain) {
    std::map<std::string, pid_t> pids;
    for (const std::string &host : kHosts) pids[host] = start_host(database.conninfo(), host);
    // Kill -9 of north three times while it folds, each time started again.
    for (uint64_t mark : {300u, 900u, 1500u}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (folded("north") < mark && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GE(folded("north"), mark) << "north stopped folding";
        ASSERT_LT(folded("north"), kRows) << "north finished before its kill";
        kill(pids["north"], SIGKILL);
        EXPECT_EQ(exit_status(pids["north"]), 128 + SIGKILL);
        pids["north"] = start_host(database.conninfo(), "north");
    }
    for (auto &[host, pid] : pids) EXPECT_EQ(exit_status(pid), 0) << host;
    expect_exact();
}

}  // namespace
}  // namespace bbshost
