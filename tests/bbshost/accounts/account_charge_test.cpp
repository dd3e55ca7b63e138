// account_charge_test.cpp - the charge policy on a real host.db: pre-paid and
// post-paid balances, the ledger row of each charge, and a charge and its row
// committed or rolled back together with the routine's transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "bbshost/accounts/account_store.h"
#include "test_db.h"

namespace bbshost {
namespace {

using test::query_integer;
using test::TempDatabase;

using test::add_user;

ChargeRequest request(int32_t amount, int16_t flag) {
    ChargeRequest r;
    r.user_id = "anna";
    r.class_name = "GUEST";
    r.time = "2024-05-06 10:00:15";
    r.channel = 3;
    r.channel_group = 2;
    r.amount = amount;
    r.flag = flag;
    r.kind = CHARGE_TIME;
    return r;
}

TEST(AccountCharge, Policy) {
    struct Case {
        int64_t balance;
        int32_t amount;
        int16_t flag;
        ChargeOutcome outcome;
        int64_t charged;
        int64_t after;
        bool row;
    };
    const Case cases[] = {
        {100, 40, 0, ChargeOutcome::charged, 40, 60, true},
        {100, 100, 0, ChargeOutcome::charged, 100, 0, true},       // exactly covered
        {30, 40, 0, ChargeOutcome::out_of_credit, 30, 0, true},    // what is left is taken
        {0, 40, 0, ChargeOutcome::out_of_credit, 0, 0, true},
        {-5, 40, 0, ChargeOutcome::out_of_credit, 0, -5, true},    // below zero stays
        {30, 40, 1, ChargeOutcome::charged, 40, -10, true},        // post-paid goes below zero
        {-10, 65000, 1, ChargeOutcome::charged, 65000, -65010, true},
        {30, 0, 0, ChargeOutcome::charged, 0, 30, true},           // a free line: the row shows it
        {0, 0, 0, ChargeOutcome::charged, 0, 0, true},
        {-5, 0, 1, ChargeOutcome::charged, 0, -5, true},
        {30, -4, 0, ChargeOutcome::refused, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "balance " << c.balance << " amount " << c.amount
                                        << " flag " << c.flag);
        TempDatabase temp;
        AccountStore store(temp.database());
        add_user(store, "Anna", c.balance);
        ChargeResult result = store.charge(request(c.amount, c.flag));
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.charged, c.charged);
        if (c.outcome != ChargeOutcome::refused) {
            EXPECT_EQ(result.balance, c.after);
        }
        EXPECT_EQ(store.find("anna")->balance,
                  c.outcome == ChargeOutcome::refused ? c.balance : c.after);
        std::vector<LedgerRow> rows = store.ledger({});
        ASSERT_EQ(rows.size(), c.row ? 1u : 0u);
        if (c.row) {
            LedgerRow expected{rows[0].id, "2024-05-06 10:00:15", 3, "Anna", "GUEST", 2,
                               c.amount,   c.charged,             c.flag, CHARGE_TIME, c.after};
            EXPECT_EQ(rows[0], expected);
        }
    }
}

TEST(AccountCharge, UnknownUserIsNotCharged) {
    TempDatabase temp;
    AccountStore store(temp.database());
    EXPECT_EQ(store.charge(request(10, 0)).outcome, ChargeOutcome::no_account);
    EXPECT_TRUE(store.ledger({}).empty());
}

// A locked account is charged as any other (a kept charge of a call made
// before the lock is still owed), and the result says it is locked, in any
// case of the user id; an unlock clears it.
TEST(AccountCharge, ALockedAccountIsChargedAndSaidToBeLocked) {
    TempDatabase temp;
    AccountStore store(temp.database());
    add_user(store, "Anna", 100);
    add_user(store, "Bert", 100);
    EXPECT_FALSE(store.charge(request(10, 0)).locked);
    ASSERT_TRUE(store.lock("ANNA", "cheque bounced", "2024-05-06 10:00:00"));
    ChargeResult result = store.charge(request(10, 0));
    EXPECT_EQ(result.outcome, ChargeOutcome::charged);
    EXPECT_EQ(result.balance, 80);
    EXPECT_TRUE(result.locked);
    result = store.charge(request(200, 0));
    EXPECT_EQ(result.outcome, ChargeOutcome::out_of_credit);
    EXPECT_TRUE(result.locked);
    ChargeRequest bert = request(10, 0);
    bert.user_id = "bert";
    EXPECT_FALSE(store.charge(bert).locked);
    ASSERT_TRUE(store.unlock("anna"));
    EXPECT_FALSE(store.charge(request(0, 0)).locked);
    EXPECT_EQ(store.ledger({}).size(), 5u);
}

// A module routine runs in a RoutineTransaction; the charges of one tick and
// their ledger rows stand or fall with it.
TEST(AccountCharge, FailedRoutineLeavesNeitherBalanceNorRow) {
    TempDatabase temp;
    AccountStore store(temp.database());
    add_user(store, "Anna", 100);
    add_user(store, "Bert", 100);
    ChargeRequest bert = request(25, 0);
    bert.user_id = "Bert";
    try {
        RoutineTransaction tick(temp.database());
        store.charge(request(25, 0));
        store.charge(bert);
        EXPECT_TRUE(temp.database().in_transaction());
        throw std::runtime_error("the routine fails after charging");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(store.find("anna")->balance, 100);
    EXPECT_EQ(store.find("bert")->balance, 100);
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM ledger"), 0);
}

// `bbshost account credit` runs in another process while the host charges: its
// connection waits for the tick's transaction, then adds to the balance the
// tick left. Neither change is lost.
TEST(AccountCharge, CreditFromAnotherConnectionWaitsForTheTick) {
    TempDatabase temp;
    AccountStore host(temp.database());
    add_user(host, "Anna", 100);
    Database other_connection(temp.folder(), Database::Create::Never);
    AccountStore admin(other_connection);

    std::thread credit;
    {
        RoutineTransaction tick(temp.database());
        host.charge(request(4, 0));  // the tick holds the write lock from here
        credit = std::thread([&] { admin.credit("anna", 50, "2024-05-06 10:00:20"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host.charge(request(4, 0));
    }
    credit.join();
    EXPECT_EQ(host.find("anna")->balance, 142);
    std::vector<LedgerRow> rows = admin.ledger({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].kind, LEDGER_CREDIT);
    EXPECT_EQ(rows[2].balance, 142);
}

TEST(AccountCharge, CommittedTickSurvivesRestartUnfinishedOneDoesNot) {
    TempDatabase temp;
    {
        AccountStore store(temp.database());
        add_user(store, "Anna", 100);
        {
            RoutineTransaction tick(temp.database());
            store.charge(request(25, 0));
            store.charge(request(25, 0));
        }
        temp.database().begin_routine();  // a tick cut short by a crash: never committed
        store.charge(request(25, 0));
    }
    temp.reopen();
    AccountStore store(temp.database());
    EXPECT_EQ(store.find("anna")->balance, 50);
    std::vector<LedgerRow> rows = store.ledger({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].balance, 50);
}

}  // namespace
}  // namespace bbshost
