// binding_test.cpp - the module's charge_channel and set_user_class on a real
// host.db and CLASSES.DAT, with the host clock in manual mode.
// Four channels (groups 1, 1, 2, 2) of the real session layer: channel 0 is
// free, Anna, Bert and Cleo are logged on at channels 1 to 3.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/accounts/account_logon.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"
#include "test_db.h"

namespace bbshost {
namespace {

using test::query_integer;
using test::TempDatabase;

// Joins the real store, class file, session layer and clock through their global setters. Tests
// call the module's functions as a module would and then check the store, the sessions or the
// out_of_credit list.
class Binding : public testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        {
            // The scope closes the class file after writing it, before open_host_class_file opens
            // it for the host. The data folder and the active database are also set before that
            // call.
            RecordFile file(temp.database(), temp.folder() / std::string(HOST_CLASS_FILE),
                            HOST_CLASS_RECORD_SIZE);
            ClassBook book(file);
            book.add("NORMAL", "", false);
            book.add("POSTPAID", "", true);
            book.add("GUEST", "", false);
        }
        set_data_folder(temp.folder());
        set_active_database(&temp.database());
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(open_host_class_file());

        store.emplace(temp.database());
        add("Anna", "NORMAL", 100);
        add("Bert", "POSTPAID", 10);
        add("Cleo", "GUEST", 0);
        setup_channels({1, 1, 2, 2});
        log_on(1, "Anna");
        log_on(2, "Bert");
        log_on(3, "Cleo");
        set_account_store(&*store);
        out_of_credit.clear();
        // Takes the place of the host's own handling and only notes the channel, so users stay
        // logged on. The lambda holds this, so TearDown must remove it before the fixture goes.
        set_out_of_credit_handler([this](int16_t channel) { out_of_credit.push_back(channel); });
        host_clock().use_manual(*parse_moment("2024-05-06 10:00:00"));
    }
    // Removes the handler and the store pointer first, since both point into this fixture. Record
    // files are closed while the database is still the active one.
    void TearDown() override {
        set_out_of_credit_handler({});
        set_account_store(nullptr);
        clear_channels();
        clear_channel_queues();
        clear_output_routing();
        close_all_record_files();
        set_active_database(nullptr);
        host_clock().use_wall();
    }
    void add(const char *user, const char *class_name, int64_t balance) {
        NewAccount account;
        account.user_id = user;
        account.class_name = class_name;
        account.password = "pw";
        account.balance = balance;
        store->add(account, "2024-05-01 09:00:00");
    }
    // Seats the user straight from the stored account, without a password check. The account must
    // exist, as the result of find is dereferenced unchecked.
    void log_on(int channel, const char *user) {
        seat_user(static_cast<int16_t>(channel), user_logon_of(*store->find(user)));
    }
    // Reads the stored balance, not a session's copy, through the fixture's own store.
    int64_t balance(const char *user) { return store->find(user)->balance; }

    // Declared before store: members are destroyed in reverse order, so the store goes before the
    // database it uses.
    TempDatabase temp;
    std::optional<AccountStore> store;
    std::vector<int16_t> out_of_credit;
};

TEST_F(Binding, ChargeTakesBalanceAndWritesRow) {
    // 15,000 milliseconds move the manual clock from 10:00:00 to 10:00:15, the time expected in
    // the row.
    host_clock().advance(15'000);
    EXPECT_EQ(charge_channel(1, 40, 0, CHARGE_TIME), 1);
    EXPECT_EQ(balance("Anna"), 60);
    std::vector<LedgerRow> rows = store->ledger({});
    ASSERT_EQ(rows.size(), 1u);
    // The row id is copied from the result because its value is not under test. The 40 stands
    // twice, as the amount asked and the amount taken, and 100 - 40 leaves 60.
    LedgerRow expected{rows[0].id, "2024-05-06 10:00:15", 1, "Anna", "NORMAL", 1, 40, 40, 0,
                       CHARGE_TIME, 60};
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(last_charge(1), 40);
    // A channel not charged yet has no last charge, which is different from a charge of 0.
    EXPECT_EQ(last_charge(2), std::nullopt);
    EXPECT_TRUE(out_of_credit.empty());
}

TEST_F(Binding, NobodyOnChannelIsNotCharged) {
    // Channel 0 exists but is free, 4 is one past the last channel, and the other two lie far
    // outside the range. All get 0 and no row.
    for (int16_t channel : {int16_t{0}, int16_t{4}, int16_t{-1}, int16_t{32767}})
        EXPECT_EQ(charge_channel(channel, 40, 0, CHARGE_TIME), 0) << channel;
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM ledger"), 0);
}

TEST_F(Binding, PostPaidGoesBelowZero) {
    // Flag 1 lets the balance go below zero: 10 - 25 = -15, without a call to the handler.
    EXPECT_EQ(charge_channel(2, 25, 1, CHARGE_TIME), 1);
    EXPECT_EQ(balance("Bert"), -15);
    EXPECT_TRUE(out_of_credit.empty());
    EXPECT_EQ(store->ledger({})[0].flag, 1);
    EXPECT_EQ(store->ledger({})[0].channel_group, 2);
}

TEST_F(Binding, PrePaidOutOfCreditTakesTheRestAndCallsTheHook) {
    // The flag passed in decides, not the user's class: with 0, Bert is treated as pre-paid and
    // loses only the 10 he has.
    EXPECT_EQ(charge_channel(2, 25, 0, CHARGE_TIME), 1);  // Bert's class flag not passed on
    EXPECT_EQ(balance("Bert"), 0);
    EXPECT_EQ(charge_channel(3, 25, 0, CHARGE_TIME), 1);  // Cleo has nothing
    EXPECT_EQ(balance("Cleo"), 0);
    EXPECT_EQ(out_of_credit, (std::vector<int16_t>{2, 3}));
    std::vector<LedgerRow> rows = store->ledger({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].charged, 10);
    EXPECT_EQ(rows[1].charged, 0);
    // The row keeps the full amount asked, 25, beside the 0 actually taken.
    EXPECT_EQ(rows[1].amount, 25);
}

// Without a hook of the runtime's, the host tells the user, logs it and asks
// for the disconnect; a leaving user is charged no more.
TEST_F(Binding, DefaultOutOfCreditLogsOff) {
    // Routing has to be in place before the charge so that the message to the user can be read
    // back below. The empty handler brings back the host's default.
    install_output_routing();
    set_out_of_credit_handler({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(charge_channel(3, 25, 0, CHARGE_TIME), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("out of credit: channel 3 user Cleo"), std::string::npos) << log;
    EXPECT_NE(take_captured_output(3).find("credit has run out"), std::string::npos);
    EXPECT_EQ(int16_t{session_of(3).status}, SESSION_LEAVING);  // a packed field: copied
    EXPECT_EQ(take_disconnect_requests(), std::vector<int16_t>{3});
    // The session is already leaving, so this charge returns 0 and adds no second row.
    EXPECT_EQ(charge_channel(3, 25, 0, CHARGE_TIME), 0);
    EXPECT_EQ(store->ledger({}).size(), 1u);
}

TEST_F(Binding, SessionOnlyClassChangeKeepsStoredAccount) {
    testing::internal::CaptureStderr();
    // The 1 after the record limits the change to the session; the 1 after the class name asks for
    // the log line, and 9 is the new account word.
    EXPECT_EQ(set_user_class(&account_record_of(1), 1, "GUEST", 1, 9), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(account_record_of(1).class_name, "GUEST");
    EXPECT_EQ(int16_t{account_record_of(1).account_word}, 9);  // a packed field: copied
    EXPECT_EQ(store->find("Anna")->class_name, "NORMAL");
    EXPECT_NE(log.find("channel 1 user Anna: NORMAL -> GUEST"), std::string::npos) << log;

    // The session's class is what the ledger records from then on.
    charge_channel(1, 5, 0, CHARGE_TIME);
    EXPECT_EQ(store->ledger({})[0].class_name, "GUEST");
}

TEST_F(Binding, StoredClassChange) {
    testing::internal::CaptureStderr();
    // With 0 as the second argument the change reaches both the stored account and the session's
    // record.
    EXPECT_EQ(set_user_class(&account_record_of(1), 0, "POSTPAID", 0, 3), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // note 0: nothing logged
    EXPECT_EQ(store->find("Anna")->class_name, "POSTPAID");
    EXPECT_EQ(store->find("Anna")->account_word, 3);
    EXPECT_STREQ(account_record_of(1).class_name, "POSTPAID");
}

TEST_F(Binding, UnknownClassChangesNothing) {
    AccountRecord before = account_record_of(1);
    // "guest" fails although GUEST exists: the name must match exactly here, with no folding to
    // upper case.
    for (const char *name : {"NOBODY", "guest", ""})
        EXPECT_EQ(set_user_class(&account_record_of(1), 0, name, 1, 9), 0) << name;
    EXPECT_EQ(set_user_class(&account_record_of(1), 0, nullptr, 1, 9), 0);
    EXPECT_EQ(set_user_class(nullptr, 0, "GUEST", 1, 9), 0);
    // The earlier copy proves that no refused call changed a byte of the session's record, not
    // even the account word, which was passed as 9.
    EXPECT_EQ(std::memcmp(&before, &account_record_of(1), sizeof before), 0);
    EXPECT_EQ(store->find("Anna")->class_name, "NORMAL");
}

// The charge policy, made in memory and folded into the ledger: each case's
// balance, then one charge on Anna's channel.
TEST_F(Binding, ChargePolicyInMemoryAndOnTheLedger) {
    struct Case {
        int64_t balance;
        int32_t amount;
        int16_t flag;
        int64_t charged;
        int64_t after;
        bool out_of_credit;
    };
    const Case cases[] = {
        {100, 40, 0, 40, 60, false},
        {100, 100, 0, 100, 0, false},       // exactly covered
        {30, 40, 0, 30, 0, true},           // what is left is taken
        {0, 40, 0, 0, 0, true},
        {-5, 40, 0, 0, -5, true},           // below zero stays
        {30, 40, 1, 40, -10, false},        // post-paid goes below zero
        {-10, 65000, 1, 65000, -65010, false},
        {30, 0, 0, 0, 30, false},           // a free line: the row shows it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "balance " << c.balance << " amount " << c.amount << " flag " << c.flag);
        // The balance set as the sysop sets it, while the host charges.
        ASSERT_TRUE(store->credit("Anna", c.balance - balance("Anna"), "2024-05-06 09:59:00"));
        ASSERT_EQ(balance("Anna"), c.balance);
        out_of_credit.clear();
        const size_t rows_before = store->ledger({}).size();
        EXPECT_EQ(charge_channel(1, c.amount, c.flag, CHARGE_TIME), 1);
        EXPECT_EQ(balance("Anna"), c.after);
        EXPECT_EQ(out_of_credit.size(), c.out_of_credit ? 1u : 0u);
        const std::vector<LedgerRow> rows = store->ledger({});
        ASSERT_EQ(rows.size(), rows_before + 1);
        EXPECT_EQ(rows.back().amount, c.amount);
        EXPECT_EQ(rows.back().charged, c.charged);
        EXPECT_EQ(rows.back().balance, c.after);
        EXPECT_EQ(store->find_stored("Anna")->balance, c.after);  // folded
    }
    EXPECT_EQ(charge_channel(1, -4, 0, CHARGE_TIME), 0);  // refused, nothing recorded
    EXPECT_EQ(balance("Anna"), 30);
}

// A credit another process commits (the command line) reaches the host at
// its next charge, and the fold keeps it: the ledger's chain is unbroken.
TEST_F(Binding, ACreditFromAnotherProcessReachesTheNextCharge) {
    EXPECT_EQ(charge_channel(1, 10, 0, CHARGE_TIME), 1);
    {
        Database other(temp.folder(), Database::Create::Never);
        AccountStore command(other);
        ASSERT_TRUE(command.credit("anna", 500, "2024-05-06 10:00:05"));
    }
    EXPECT_EQ(charge_channel(1, 10, 0, CHARGE_TIME), 1);
    EXPECT_EQ(balance("Anna"), 100 - 10 + 500 - 10);
    const std::vector<LedgerRow> rows = store->ledger({});
    ASSERT_EQ(rows.size(), 3u);
    int64_t running = 100;
    for (const LedgerRow &row : rows) {
        running -= row.charged;
        EXPECT_EQ(row.balance, running) << row.id;
    }
    EXPECT_EQ(store->find_stored("Anna")->balance, 580);
}

TEST_F(Binding, NoStoreInstalledChargesNobody) {
    // Only the installed pointer is cleared. The fixture's store still works, so the balance can
    // be read afterwards.
    set_account_store(nullptr);
    EXPECT_EQ(charge_channel(1, 40, 0, CHARGE_TIME), 0);
    EXPECT_EQ(balance("Anna"), 100);
}

}  // namespace
}  // namespace bbshost
