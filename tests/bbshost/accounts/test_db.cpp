// test_db.cpp - temporary host database for the account tests (test_db.h).
#include "test_db.h"

#include <gtest/gtest.h>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"

namespace bbshost::test {

TempDatabase::TempDatabase() {
    // Lowered before any account is added, since each password stored is hashed at the current
    // cost.
    set_password_cost(minimum_password_cost());
    database_ = std::make_unique<Database>(folder_.path());
    create_account_schema(database_->handle());
    RecordFile::create(folder_ / std::string(HOST_CLASS_FILE),
                       *known_file_definition(HOST_CLASS_FILE));
}

// The connection, declared after the folder, is closed before the folder goes.
TempDatabase::~TempDatabase() = default;

// The old connection closes before the new one opens, so references and handles taken earlier from
// database() or db() are no longer valid.
void TempDatabase::reopen() {
    database_.reset();
    database_ = std::make_unique<Database>(folder_.path(), Database::Create::Never);
}

// Gives -1 when there is no row. If the SQL does not prepare, the test fails but stmt stays null,
// which SQLite's step and finalize accept.
long long query_integer(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    long long value = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

void add_user(AccountStore &store, const char *user_id, int64_t balance) {
    NewAccount account;
    account.user_id = user_id;
    account.class_name = "NORMAL";
    account.password = "secret";
    account.balance = balance;
    store.add(account, "2024-05-06 09:00:00");
}

}  // namespace bbshost::test
