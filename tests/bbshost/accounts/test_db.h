// test_db.h - a host database (records' Database) in a fresh temporary
// folder for the account tests, with the account tables and the host's class
// file created, and cheap password hashing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "bbshost/records/database.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost {
class AccountStore;
}

namespace bbshost::test {

class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    Database &database() { return *database_; }
    sqlite3 *db() const { return database_->handle(); }
    const std::filesystem::path &folder() const { return folder_.path(); }
    // Closes and reopens host.db, as a restart does.
    void reopen();

private:
    TempFolder folder_{"accounts"};
    std::unique_ptr<Database> database_;
};

// The single integer that SQL gives on DB.
long long query_integer(sqlite3 *db, const std::string &sql);

// Adds USER_ID to STORE: class NORMAL, password "secret", BALANCE credits.
void add_user(AccountStore &store, const char *user_id, int64_t balance);

}  // namespace bbshost::test
