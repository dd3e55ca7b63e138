// fold_target_test.cpp - folding journal rows into a real host.db: ledger
// rows and balance changes from each row, the last sequence in the same
// transaction (a row folded twice is written once), deltas that keep a
// credit committed meanwhile, a pre-paid balance never taken below what it
// holds, and all or nothing when the transaction fails.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>

#include "../accounts/test_db.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/ledger.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/journal/sqlite_fold_target.h"

namespace bbshost {
namespace {

using test::add_user;
using test::query_integer;
using test::TempDatabase;

ChargeRow charge(uint64_t seq, const char *user, int64_t charged, int16_t flag = 0, int64_t host_balance = 0) {
    ChargeRow row{};
    row.seq = seq;
    row.moment = civil_seconds(*parse_moment("2024-05-06 10:00:15")) + 15 * int64_t(seq);
    row.amount = static_cast<int32_t>(charged);
    row.charged = charged;
    row.balance = host_balance;
    row.channel = 3;
    row.channel_group = 2;
    row.flag = flag;
    row.kind = CHARGE_TIME;
    std::strncpy(row.user_id, user, sizeof row.user_id - 1);
    std::strncpy(row.class_name, "GUEST", sizeof row.class_name - 1);
    return row;
}

TEST(SqliteFold, RowsBecomeLedgerRowsAndBalanceChanges) {
    TempDatabase temp;
    AccountStore store(temp.database());
    add_user(store, "Anna", 100);
    add_user(store, "Bert", 10);
    SqliteFoldTarget target(temp.db());
    EXPECT_EQ(target.last_folded(), 0u);
    const std::vector<ChargeRow> rows = {charge(1, "anna", 40), charge(2, "BERT", 4), charge(3, "Anna", 0),
                                         charge(4, "Anna", 40)};
    const FoldResult result = target.fold(rows);
    EXPECT_EQ(result.last_folded, 4u);
    EXPECT_EQ(result.rows_folded, 4u);
    ASSERT_EQ(result.balances.size(), 2u);
    EXPECT_EQ(result.balances[0].user_id, "Anna");
    EXPECT_EQ(result.balances[0].balance, 20);
    EXPECT_EQ(result.balances[1].balance, 6);
    EXPECT_EQ(target.last_folded(), 4u);
    EXPECT_EQ(store.find("anna")->balance, 20);
    EXPECT_EQ(store.find("bert")->balance, 6);
    const std::vector<LedgerRow> ledger = store.ledger({});
    ASSERT_EQ(ledger.size(), 4u);
    const LedgerRow first{ledger[0].id, "2024-05-06 10:00:30", 3, "Anna", "GUEST", 2, 40, 40, 0, CHARGE_TIME, 60};
    EXPECT_EQ(ledger[0], first);
    EXPECT_EQ(ledger[1].user_id, "Bert");  // as stored, whatever case the row had
    EXPECT_EQ(ledger[2].balance, 60);
    EXPECT_EQ(ledger[3].balance, 20);
    EXPECT_EQ(ledger[3].time, "2024-05-06 10:01:15");
}

TEST(SqliteFold, ARowFoldedAgainIsWrittenOnce) {
    TempDatabase temp;
    AccountStore store(temp.database());
    add_user(store, "Anna", 100);
    SqliteFoldTarget target(temp.db());
    target.fold(std::vector<ChargeRow>{charge(1, "Anna", 10), charge(2, "Anna", 10)});
    // A retry after a crash hands the same rows again, and some new ones.
    const FoldResult again =
        target.fold(std::vector<ChargeRow>{charge(1, "Anna", 10), charge(2, "Anna", 10), charge(3, "Anna", 10)});
    EXPECT_EQ(again.rows_folded, 1u);
    EXPECT_EQ(again.last_folded, 3u);
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM ledger"), 3);
    EXPECT_EQ(store.find("anna")->balance, 70);
    // A second target on another connection (another process) sees the same.
    SqliteFoldTarget other(temp.folder(), 1000);
    EXPECT_EQ(other.last_folded(), 3u);
    EXPECT_EQ(other.fold(std::vector<ChargeRow>{charge(3, "Anna", 10)}).rows_folded, 0u);
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM ledger"), 3);
}

// The host charged from its own figure; the command line credited in
// between: the fold takes the charges from host.db's balance, so the credit
// stays and each ledger row's balance follows the row before it.
TEST(SqliteFold, ACreditMeanwhileIsKeptAndTheChainIsUnbroken) {
    TempDatabase temp;
    AccountStore store(temp.database());
    add_user(store, "Anna", 100);
    SqliteFoldTarget target(temp.db());
    target.fold(std::vector<ChargeRow>{charge(1, "Anna", 10, 0, 90)});
    ASSERT_TRUE(store.credit("anna", 500, "2024-05-06 10:00:40"));
    target.fold(std::vector<ChargeRow>{charge(2, "Anna", 10, 0, 80), charge(3, "Anna", 10, 0, 70)});
    EXPECT_EQ(store.find("anna")->balance, 570);
    const std::vector<LedgerRow> ledger = store.ledger({});
    ASSERT_EQ(ledger.size(), 4u);
    int64_t balance = 100;
    for (const LedgerRow &row : ledger) {
        balance -= row.charged;
        EXPECT_EQ(row.balance, balance) << row.id;
    }
}

// Pre-paid rows take no more than the balance holds when folded (a debit
// came between); post-paid rows go below zero; a row of an account that is
// gone is on the ledger with the host's balance.
TEST(SqliteFold, PrePaidNeverBelowWhatIsLeftPostPaidMayGoBelowZero) {
    struct Case {
        int64_t balance;
        int64_t charged;
        int16_t flag;
        int64_t taken;
        int64_t after;
    };
    const Case cases[] = {
        {100, 40, 0, 40, 60}, {30, 40, 0, 30, 0}, {-5, 40, 0, 0, -5}, {30, 40, 1, 40, -10},
        {-10, 65000, 1, 65000, -65010}, {30, 0, 0, 0, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.balance << " " << c.charged << " " << c.flag);
        TempDatabase temp;
        AccountStore store(temp.database());
        add_user(store, "Anna", 0);
        sql::execute(temp.db(), fmt::format("UPDATE accounts SET balance = {}", c.balance));
        SqliteFoldTarget target(temp.db());
        target.fold(std::vector<ChargeRow>{charge(1, "Anna", c.charged, c.flag)});
        EXPECT_EQ(store.find("anna")->balance, c.after);
        const std::vector<LedgerRow> ledger = store.ledger({});
        ASSERT_EQ(ledger.size(), 1u);
        EXPECT_EQ(ledger[0].charged, c.taken);
        EXPECT_EQ(ledger[0].balance, c.after);
    }
    TempDatabase temp;
    AccountStore store(temp.database());
    SqliteFoldTarget target(temp.db());
    target.fold(std::vector<ChargeRow>{charge(1, "Gone", 5, 0, 17)});
    const std::vector<LedgerRow> ledger = store.ledger({});
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].user_id, "Gone");
    EXPECT_EQ(ledger[0].balance, 17);
}

TEST(SqliteFold, AFailedFoldChangesNothing) {
    TempDatabase temp;
    AccountStore store(temp.database());
    add_user(store, "Anna", 100);
    SqliteFoldTarget target(temp.db());
    target.fold(std::vector<ChargeRow>{charge(1, "Anna", 10)});
    // The third row's ledger insert fails, as a full disk would make it.
    sql::execute(temp.db(),
                 "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.ledger WHEN NEW.charged = 7 "
                 "BEGIN SELECT RAISE(ABORT, 'no room for the row'); END");
    EXPECT_THROW(target.fold(std::vector<ChargeRow>{charge(2, "Anna", 10), charge(3, "Anna", 7)}),
                 std::runtime_error);
    EXPECT_EQ(target.last_folded(), 1u);
    EXPECT_EQ(store.find("anna")->balance, 90);
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM ledger"), 1);
    EXPECT_EQ(sqlite3_get_autocommit(temp.db()), 1);
}

}  // namespace
}  // namespace bbshost
