// test_db.cpp - temporary host.db for the account tests (see test_db.h).
#include "test_db.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/password.h"

namespace bbshost::test {
namespace {

void open_db(const std::filesystem::path &file, sqlite3 **db) {
    if (sqlite3_open((file).c_str(), db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string());
}

}  // namespace

TempDatabase::TempDatabase() {
    set_password_cost(minimum_password_cost());
    std::string pattern = (std::filesystem::temp_directory_path() / "accounts-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    open_db(folder_ / "host.db", &db_);
    create_account_schema(db_);
}

TempDatabase::~TempDatabase() {
    sqlite3_close(db_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void TempDatabase::reopen() {
    sqlite3_close(db_);
    db_ = nullptr;
    open_db(folder_ / "host.db", &db_);
}

long long query_integer(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    long long value = -1;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

}  // namespace bbshost::test
