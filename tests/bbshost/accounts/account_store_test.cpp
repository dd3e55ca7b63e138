// account_store_test.cpp - accounts in a real host.db: the user id and class
// name rules, adding and finding, passwords (right, wrong, unknown user),
// credits and the account record a session starts from.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_name.h"
#include "bbshost/accounts/password.h"
#include "bbshost/accounts/ssh_keys.h"
#include "bbshost/accounts/user_id.h"
#include "test_db.h"

namespace bbshost {
namespace {

using test::query_integer;
using test::TempDatabase;

// The length limit is pinned from both sides: the 26 letters plus "123" make 29 characters and
// pass, one digit more makes 30 and fails.
TEST(UserId, Rules) {
    struct Case {
        const char *id;
        bool valid;
    };
    // Each refused id below the length limit, apart from the empty one, is ordinary text spoilt by
    // a space, a control byte, DEL or bytes above ASCII, so that byte alone must cause the
    // refusal.
    const Case cases[] = {
        {"A", true},
        {"anna.k_2!", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123", true},  // 29
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", false},  // 30
        {"", false},
        {"two words", false},
        {"tab\there", false},
        {"esc\x1b[2J", false},
        {"del\x7f", false},
        {"caf\xc3\xa9", false},
    };
    for (const Case &c : cases) EXPECT_EQ(valid_user_id(c.id), c.valid) << c.id;
    EXPECT_TRUE(same_user_id("Anna", "aNNA"));
    EXPECT_FALSE(same_user_id("Anna", "Anna2"));
    // '[' is 0x5b and '{' is 0x7b, the same 0x20 apart as 'A' and 'a'. A comparison that folds by
    // setting that bit on every byte would wrongly match them.
    EXPECT_FALSE(same_user_id("[", "{"));  // only letters fold
}

// Class names are stricter than user ids: 15 characters pass and 16 fail, and the dot that a user
// id may hold is refused here.
TEST(ClassName, Rules) {
    struct Case {
        const char *name;
        const char *normal;  // null: refused
    };
    const Case cases[] = {
        {"guest", "GUEST"},      {"Post-Paid_2", "POST-PAID_2"}, {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOP", nullptr}, {"", nullptr},             {"A B", nullptr},
        {"A.B", nullptr},
    };
    for (const Case &c : cases) {
        std::optional<std::string> normal = normalize_class_name(c.name);
        if (c.normal) {
            // ASSERT, not EXPECT: the next line dereferences the optional, which must not happen
            // when it is empty.
            ASSERT_TRUE(normal) << c.name;
            EXPECT_EQ(*normal, c.normal);
        } else {
            EXPECT_FALSE(normal) << c.name;
            // A refused name must also yield a text saying why, so the two functions have to agree
            // on what is valid.
            EXPECT_FALSE(class_name_problem(c.name).empty());
        }
    }
}

// The class name is in lower case on purpose, so that reading back "NORMAL" shows that add stores
// the normalized form. The balance of 500 is the start of the sums in the credit test.
NewAccount anna() {
    NewAccount account;
    account.user_id = "Anna";
    account.class_name = "normal";
    account.password = "correct horse";
    account.balance = 500;
    return account;
}

TEST(AccountStore, AddKeepsUserIdAsTypedAndFindsItInAnyCase) {
    TempDatabase temp;
    AccountStore store(temp.database());
    store.add(anna(), "2024-05-06 10:00:00");
    std::optional<Account> found = store.find("ANNA");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->user_id, "Anna");
    EXPECT_EQ(found->class_name, "NORMAL");
    EXPECT_EQ(found->balance, 500);
    EXPECT_EQ(found->created, "2024-05-06 10:00:00");
    EXPECT_FALSE(found->sysop);
    // "Ann" is only a prefix of the stored id; the lookup compares whole ids.
    EXPECT_FALSE(store.find("Ann"));

    // Ids that differ only in case are one account, so the second add throws and the list still
    // holds a single entry.
    NewAccount again = anna();
    again.user_id = "aNNa";
    EXPECT_THROW(store.add(again, "2024-05-06 10:00:00"), AccountError);
    EXPECT_EQ(store.list().size(), 1u);
}

TEST(AccountStore, AddRefusesBadInput) {
    TempDatabase temp;
    AccountStore store(temp.database());
    // Each of the three accounts has exactly one bad field, so a throw can only come from the
    // check of that field.
    NewAccount bad_id = anna();
    bad_id.user_id = "two words";
    NewAccount bad_class = anna();
    bad_class.class_name = "NO CLASS";
    NewAccount empty_password = anna();
    empty_password.password = "";
    for (const NewAccount &account : {bad_id, bad_class, empty_password})
        EXPECT_THROW(store.add(account, "2024-05-06 10:00:00"), AccountError) << account.user_id;
    EXPECT_TRUE(store.list().empty());
}

TEST(AccountStore, PasswordChecks) {
    TempDatabase temp;
    AccountStore store(temp.database());
    store.add(anna(), "2024-05-06 10:00:00");
    EXPECT_TRUE(store.verify_password("anna", "correct horse"));
    EXPECT_FALSE(store.verify_password("anna", "correct horsE"));
    EXPECT_FALSE(store.verify_password("anna", ""));
    // "nobody" is a well-formed id without an account, while "not valid" breaks the id rule with
    // its space. Both give a plain false, not an exception.
    EXPECT_FALSE(store.verify_password("nobody", "correct horse"));
    EXPECT_FALSE(store.verify_password("not valid", "correct horse"));

    // An unknown user id is checked against a hash of the same kind and cost
    // as a real one, so it takes the same time.
    std::string real = store.login_hash("Anna");
    std::string dummy = store.login_hash("nobody");
    EXPECT_EQ(dummy, dummy_password_hash());
    // rfind with position 0 can only match at the start, which makes it a prefix test.
    ASSERT_EQ(real.rfind("$argon2id$", 0), 0u) << real;
    // Drops the last two '$' fields, the salt and the hash, which differ between hashes of equal
    // cost. In "$a$b$c$d" the inner rfind finds index 6, the outer one searches back from 5 and
    // finds 4, and "$a$b" is left.
    auto parameters = [](const std::string &hash) { return hash.substr(0, hash.rfind('$', hash.rfind('$') - 1)); };
    EXPECT_EQ(parameters(real), parameters(dummy));

    // The password itself is nowhere in the table.
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM accounts WHERE "
                                       "instr(password_hash, 'correct horse') > 0"),
              0);

    // Setting a password looks the user up in any case and replaces the old one, which must stop
    // working at once. An unknown user gives false.
    EXPECT_TRUE(store.set_password("ANNA", "battery staple"));
    EXPECT_TRUE(store.verify_password("anna", "battery staple"));
    EXPECT_FALSE(store.verify_password("anna", "correct horse"));
    EXPECT_FALSE(store.set_password("nobody", "battery staple"));
}

TEST(AccountStore, CreditChangesBalanceAndWritesLedgerRow) {
    TempDatabase temp;
    AccountStore store(temp.database());
    store.add(anna(), "2024-05-06 10:00:00");
    EXPECT_EQ(store.credit("anna", 250, "2024-05-06 11:00:00"), 750);
    // 750 plus INT64_MAX does not fit in 64 bits, so the credit is refused. The next result, 750 -
    // 1000 = -250, shows that the refused one left the balance alone.
    EXPECT_THROW(store.credit("anna", INT64_MAX, "2024-05-06 11:10:00"), AccountError);
    EXPECT_EQ(store.credit("anna", -1000, "2024-05-06 11:30:00"), -250);
    EXPECT_EQ(store.credit("nobody", 5, "2024-05-06 11:00:00"), std::nullopt);
    EXPECT_EQ(store.find("anna")->balance, -250);

    std::vector<LedgerRow> rows = store.ledger({});
    // Four calls, two rows: neither the overflowing credit nor the one for an unknown user may
    // leave a row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time, "2024-05-06 11:00:00");
    EXPECT_EQ(rows[0].user_id, "Anna");
    EXPECT_EQ(rows[0].class_name, "NORMAL");
    // A credit belongs to no channel, which the row shows as -1.
    EXPECT_EQ(rows[0].channel, -1);
    EXPECT_EQ(rows[0].kind, LEDGER_CREDIT);
    // The ledger counts what was taken from the user, so a credit of 250 is stored as -250 and the
    // withdrawal of 1000 as +1000.
    EXPECT_EQ(rows[0].charged, -250);
    EXPECT_EQ(rows[0].balance, 750);
    EXPECT_EQ(rows[1].charged, 1000);
    EXPECT_EQ(rows[1].balance, -250);
}

TEST(AccountStore, AccountRecordImage) {
    TempDatabase temp;
    AccountStore store(temp.database());
    NewAccount sysop = anna();
    sysop.user_id = "Sysop";
    sysop.class_name = "STAFF";
    sysop.sysop = true;
    sysop.rate_console = true;
    store.add(sysop, "2024-05-06 10:00:00");
    store.add(anna(), "2024-05-06 10:00:00");
    // The class and the account word are changed after the add, so the record below must come from
    // the stored account as it is now.
    ASSERT_TRUE(store.set_class("sysop", "OPERATOR", 77));

    std::optional<AccountRecord> record = store.account_record("SYSOP");
    ASSERT_TRUE(record);
    AccountRecord expected;
    // memcmp looks at every byte, including those behind the string terminators. Both records must
    // therefore be zero wherever no field was written.
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.user_id, "Sysop");
    std::strcpy(expected.class_name, "OPERATOR");
    // Only the rate console right shows in the record's flags. The sysop right is absent here and
    // comes out of session_flags_of instead.
    expected.flags = ACCOUNT_FLAG_RATE_CONSOLE;
    expected.account_word = 77;
    EXPECT_EQ(std::memcmp(&*record, &expected, sizeof expected), 0);
    EXPECT_EQ(session_flags_of(*store.find("sysop")), SESSION_FLAG_SYSOP);

    EXPECT_EQ(store.account_record("anna")->flags, 0);
    EXPECT_EQ(session_flags_of(*store.find("anna")), 0);
    EXPECT_FALSE(store.account_record("nobody"));
}

TEST(AccountStore, RefusesDatabaseWithoutAccountTables) {
    TempDatabase temp;
    sqlite3_exec(temp.db(), "DROP TABLE ledger", nullptr, nullptr, nullptr);
    // A try block instead of EXPECT_THROW, because the message matters too: it has to name the
    // command that creates the tables.
    try {
        AccountStore store(temp.database());
        ADD_FAILURE() << "opened a database without account tables";
    } catch (const AccountError &error) {
        EXPECT_NE(std::string(error.what()).find("bbshost init"), std::string::npos) << error.what();
    }
}

// A host.db made before SSH keys were kept: opening it adds their table,
// and the keys work then.
TEST(AccountStore, OpeningAnOlderDatabaseAddsTheSshKeyTable) {
    TempDatabase temp;
    {
        AccountStore store(temp.database());
        store.add(anna(), "2024-05-06 10:00:00");
    }
    ASSERT_EQ(sqlite3_exec(temp.db(), "DROP TABLE ssh_keys", nullptr, nullptr, nullptr), SQLITE_OK);
    AccountStore store(temp.database());
    const StoredSshKey key{"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
                           "anna@home", "2024-05-06 11:00:00"};
    EXPECT_TRUE(add_ssh_key(temp.database(), "anna", key));
    EXPECT_FALSE(add_ssh_key(temp.database(), "ANNA", key));  // user ids ignore case
    EXPECT_TRUE(has_ssh_key(temp.database(), "Anna", key.key));
    EXPECT_FALSE(has_ssh_key(temp.database(), "Bert", key.key));
    ASSERT_EQ(ssh_keys_of(temp.database(), "anna").size(), 1u);
    EXPECT_EQ(ssh_keys_of(temp.database(), "anna")[0].comment, "anna@home");
    EXPECT_TRUE(delete_ssh_key(temp.database(), "anna", key.key));
    EXPECT_FALSE(delete_ssh_key(temp.database(), "anna", key.key));
}

// A host.db made when the ledger had an index by user: opening it drops the
// index (every tick wrote a page of it per caller charged) and keeps every
// row; the next opening finds nothing to drop.
TEST(AccountStore, OpeningDropsTheLedgerIndexByUser) {
    TempDatabase temp;
    {
        AccountStore store(temp.database());
        store.add(anna(), "2024-05-06 10:00:00");
        store.credit("anna", 250, "2024-05-06 11:00:00");
    }
    // Made by hand after the first store is gone, because opening a store is what removes the
    // index.
    ASSERT_EQ(sqlite3_exec(temp.db(), "CREATE INDEX ledger_by_user ON ledger (user_id COLLATE NOCASE, time)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::string index_count = "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'ledger_by_user'";
    LedgerFilter anna_only;
    // Written in another case than the stored "Anna": the filter by user must still ignore case
    // once the index is gone.
    anna_only.user_id = "ANNA";
    // The first pass has an index to drop, the second opens a database that no longer has one.
    // Both must end in the same state.
    for (int opening = 0; opening < 2; ++opening) {
        {
            // The inner scope ends the store before reopen replaces the connection it was given.
            AccountStore store(temp.database());
            EXPECT_EQ(query_integer(temp.db(), index_count), 0) << "opening " << opening;
            EXPECT_EQ(store.ledger({}).size(), 1u);
            EXPECT_EQ(store.ledger(anna_only).size(), 1u);
        }
        temp.reopen();
    }
    // The index by time must outlive both openings; only the one by user is dropped.
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM sqlite_schema WHERE name = 'ledger_by_time'"), 1);
}

TEST(AccountStore, RefusesOtherSchemaVersion) {
    TempDatabase temp;
    sqlite3_exec(temp.db(), "UPDATE schema_versions SET version = 99", nullptr, nullptr, nullptr);
    // The version is checked in the constructor, so no store object ever exists for a schema it
    // does not know.
    EXPECT_THROW(AccountStore store(temp.database()), AccountError);
}

}  // namespace
}  // namespace bbshost
