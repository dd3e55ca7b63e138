// pg_fold_target_test.cpp - folding charge rows into PostgreSQL, against a
// real server: each row once (retried, overlapping and doubled folds), the
// balances and the ledger's chain, pre-paid balances never below zero with
// two hosts charging one user, and folds racing on the same users.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bbshost/network/network_schema.h"
#include "bbshost/network/pg_fold_target.h"
#include "network_rows.h"
#include "pg_test_database.h"

namespace bbshost {
namespace {

using testing::add_network_account;
using testing::add_network_host;
using testing::charge_row;
using testing::ledger_chain_break;
using testing::ledger_rows;
using testing::network_balance;

class PgFold : public ::testing::Test {
protected:
    void SetUp() override {
        migrate_network_schema(connection);
        add_network_host(connection, "north");
        add_network_host(connection, "south");
    }
    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
};

TEST_F(PgFold, FoldsRowsIntoLedgerAndBalancesAndRecordsTheLastSequence) {
    add_network_account(connection, "Anna", 1000);
    add_network_account(connection, "Bert", -50, true);
    PgFoldTarget target(connection, "north");
    EXPECT_EQ(target.last_folded(), 0u);
    const std::vector<ChargeRow> rows = {charge_row(1, "anna", 10), charge_row(2, "BERT", 30, 1),
                                         charge_row(3, "Anna", 15)};
    FoldResult result = target.fold(rows);
    EXPECT_EQ(result.last_folded, 3u);
    EXPECT_EQ(result.rows_folded, 3u);
    EXPECT_EQ(target.last_folded(), 3u);
    EXPECT_EQ(network_balance(connection, "Anna"), 975);
    EXPECT_EQ(network_balance(connection, "Bert"), -80);
    ASSERT_EQ(result.balances.size(), 2u);
    for (const FoldedBalance &balance : result.balances)
        EXPECT_EQ(balance.balance, network_balance(connection, balance.user_id)) << balance.user_id;
    PgResult ledger = connection.exec("read", "SELECT host_id, seq, time, user_id, charged, balance FROM ledger ORDER BY id");
    ASSERT_EQ(ledger.rows(), 3);
    EXPECT_EQ(ledger.text(0, 0), "north");
    EXPECT_EQ(ledger.text(0, 2), "2026-01-01 00:00:15");
    EXPECT_EQ(ledger.text(2, 3), "Anna");
    EXPECT_EQ(ledger.integer(2, 5), 975);
    EXPECT_EQ(ledger_chain_break(connection), "");
}

// A fold retried after a crash, or run on rows that overlap the last fold,
// charges each row once. Cases: the batches folded in order.
TEST_F(PgFold, RetriedAndOverlappingFoldsChargeEachRowOnce) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint64_t, uint64_t>> batches;  // first..last sequence
    };
    const std::vector<Case> cases = {
        {"same batch twice", {{1, 20}, {1, 20}}},
        {"overlap", {{1, 10}, {5, 20}}},
        {"old batch after a newer", {{1, 20}, {3, 8}}},
        {"one row at a time, each twice", {{1, 1}, {1, 1}, {2, 20}, {2, 20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connection.exec("reset", "TRUNCATE ledger; DELETE FROM balances; DELETE FROM accounts; "
                                 "UPDATE hosts SET last_folded = 0");
        add_network_account(connection, "Anna", 10000);
        PgFoldTarget target(connection, "north");
        for (auto [first, last] : c.batches) {
            std::vector<ChargeRow> rows;
            for (uint64_t seq = first; seq <= last; ++seq) rows.push_back(charge_row(seq, "Anna", int64_t(seq)));
            target.fold(rows);
        }
        EXPECT_EQ(ledger_rows(connection), 20);
        EXPECT_EQ(network_balance(connection, "Anna"), 10000 - 210);  // 1 + 2 + ... + 20
        EXPECT_EQ(target.last_folded(), 20u);
        EXPECT_EQ(ledger_chain_break(connection), "");
    }
}

TEST_F(PgFold, RowsAlreadyOnTheLedgerPastTheLastSequenceAreNotChargedAgain) {
    add_network_account(connection, "Anna", 1000);
    PgFoldTarget target(connection, "north");
    target.fold(std::vector<ChargeRow>{charge_row(1, "Anna", 10), charge_row(2, "Anna", 10)});
    // The host's last sequence set back by hand: the ledger's unique key
    // still keeps rows 1 and 2 from being charged twice.
    connection.exec("set back", "UPDATE hosts SET last_folded = 0 WHERE host_id = 'north'");
    FoldResult result =
        target.fold(std::vector<ChargeRow>{charge_row(1, "Anna", 10), charge_row(2, "Anna", 10), charge_row(3, "Anna", 10)});
    EXPECT_EQ(result.rows_folded, 1u);
    EXPECT_EQ(result.last_folded, 3u);
    EXPECT_EQ(ledger_rows(connection), 3);
    EXPECT_EQ(network_balance(connection, "Anna"), 970);
}

TEST_F(PgFold, PrePaidBalanceNeverGoesBelowZeroWithChargesFromTwoHosts) {
    add_network_account(connection, "Anna", 100);
    add_network_account(connection, "Paul", 100, true);
    PgFoldTarget north(connection, "north");
    PgFoldTarget south(connection, "south");
    // Each host saw 100 and charged 60.
    north.fold(std::vector<ChargeRow>{charge_row(1, "Anna", 60), charge_row(2, "Paul", 60, 1)});
    south.fold(std::vector<ChargeRow>{charge_row(1, "Anna", 60), charge_row(2, "Paul", 60, 1)});
    EXPECT_EQ(network_balance(connection, "Anna"), 0);
    EXPECT_EQ(network_balance(connection, "Paul"), -20);  // post-paid runs below zero
    PgResult anna = connection.exec("read", "SELECT charged, balance FROM ledger WHERE user_id = 'Anna' ORDER BY id");
    ASSERT_EQ(anna.rows(), 2);
    EXPECT_EQ(anna.integer(1, 0), 40);  // cut to what was left
    EXPECT_EQ(anna.integer(1, 1), 0);
    EXPECT_EQ(ledger_chain_break(connection), "");
}

TEST_F(PgFold, RowOfAUserWithoutAnAccountGoesOnTheLedgerAsCharged) {
    PgFoldTarget target(connection, "north");
    ChargeRow row = charge_row(1, "Gone", 25);
    row.balance = 75;
    FoldResult result = target.fold(std::vector<ChargeRow>{row});
    EXPECT_EQ(result.rows_folded, 1u);
    EXPECT_TRUE(result.balances.empty());
    PgResult ledger = connection.exec("read", "SELECT charged, balance FROM ledger");
    ASSERT_EQ(ledger.rows(), 1);
    EXPECT_EQ(ledger.integer(0, 0), 25);
    EXPECT_EQ(ledger.integer(0, 1), 75);
}

TEST_F(PgFold, RefusesRowsOutOfOrderRowsPastAGapAndAnUnknownHost) {
    PgFoldTarget target(connection, "north");
    EXPECT_THROW(target.fold(std::vector<ChargeRow>{charge_row(2, "A", 1), charge_row(1, "A", 1)}), std::runtime_error);
    // Rows past a gap: refused, nothing folded, the last sequence kept.
    target.fold(std::vector<ChargeRow>{charge_row(1, "A", 1), charge_row(2, "A", 1)});
    EXPECT_THROW(target.fold(std::vector<ChargeRow>{charge_row(2, "A", 1), charge_row(4, "A", 1)}), std::runtime_error);
    EXPECT_THROW(target.fold(std::vector<ChargeRow>{charge_row(5, "A", 1)}), std::runtime_error);
    EXPECT_EQ(target.last_folded(), 2u);
    EXPECT_EQ(ledger_rows(connection), 2);
    connection.exec("reset", "TRUNCATE ledger; UPDATE hosts SET last_folded = 0");
    PgFoldTarget stranger(connection, "west");
    EXPECT_THROW(stranger.last_folded(), PgError);
    EXPECT_THROW(stranger.fold(std::vector<ChargeRow>{charge_row(1, "A", 1)}), PgError);
    EXPECT_EQ(ledger_rows(connection), 0);
}

// Two hosts fold the same users' charges at the same time, each on its own
// connection; every user's pre-paid balance is small enough to run out.
TEST_F(PgFold, TwoHostsFoldingTheSameUsersAtOnce) {
    constexpr int kUsers = 8, kBatches = 60, kRowsPerUser = 3;
    for (int u = 0; u < kUsers; ++u) add_network_account(connection, "U" + std::to_string(u), 2000, u % 2 == 1);
    auto host = [&](const std::string &host_id, std::atomic<int> &failures) {
        PgConnection own = database.connect();
        PgFoldTarget target(own, host_id);
        uint64_t seq = 0;
        for (int b = 0; b < kBatches; ++b) {
            std::vector<ChargeRow> rows;
            for (int r = 0; r < kRowsPerUser; ++r)
                for (int u = 0; u < kUsers; ++u)
                    rows.push_back(charge_row(++seq, "u" + std::to_string(u), 7, int16_t(u % 2)));
            try {
                target.fold(rows);
            } catch (const std::exception &) {
                ++failures;
            }
        }
    };
    std::atomic<int> failures{0};
    std::thread north(host, "north", std::ref(failures));
    std::thread south(host, "south", std::ref(failures));
    north.join();
    south.join();
    EXPECT_EQ(failures.load(), 0);
    const int64_t per_host = int64_t{kBatches} * kRowsPerUser * kUsers;
    EXPECT_EQ(ledger_rows(connection), 2 * per_host);
    EXPECT_EQ(ledger_chain_break(connection), "");
    const int64_t asked = 2 * int64_t{kBatches} * kRowsPerUser * 7;  // per user, 2520 against 2000
    for (int u = 0; u < kUsers; ++u) {
        const std::string user = "U" + std::to_string(u);
        const int64_t balance = network_balance(connection, user);
        PgResult taken = connection.exec("sum", "SELECT sum(charged) FROM ledger WHERE upper(user_id) = $1", {user});
        EXPECT_EQ(2000 - taken.integer(0, 0), balance) << user;
        if (u % 2 == 0) EXPECT_EQ(balance, 0) << user;  // pre-paid: cut at zero
        else EXPECT_EQ(balance, 2000 - asked) << user;  // post-paid: all of it
    }
}

// Two processes folding the same host's rows at once (a host restarted while
// its old fold still ran): each row goes on once.
TEST_F(PgFold, TwoFoldersOfOneHostRacingOnTheSameRows) {
    add_network_account(connection, "Anna", 1000000);
    std::vector<ChargeRow> rows;
    for (uint64_t seq = 1; seq <= 400; ++seq) rows.push_back(charge_row(seq, "Anna", 3));
    auto folder = [&] {
        PgConnection own = database.connect();
        PgFoldTarget target(own, "north");
        for (size_t first = 0; first < rows.size(); first += 40)
            target.fold(std::span<const ChargeRow>(rows).subspan(first, 80 < rows.size() - first ? 80 : rows.size() - first));
    };
    std::thread a(folder), b(folder);
    a.join();
    b.join();
    EXPECT_EQ(ledger_rows(connection), 400);
    EXPECT_EQ(network_balance(connection, "Anna"), 1000000 - 1200);
    EXPECT_EQ(ledger_chain_break(connection), "");
}

}  // namespace
}  // namespace bbshost
