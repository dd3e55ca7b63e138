// test_db.h - a host.db in a fresh temporary folder for the account tests,
// with the account tables created, and cheap password hashing.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace bbshost::test {

class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    sqlite3 *db() const { return db_; }
    const std::filesystem::path &folder() const { return folder_; }
    // Closes and reopens host.db, as a restart does.
    void reopen();

private:
    std::filesystem::path folder_;
    sqlite3 *db_ = nullptr;
};

// The single integer that SQL gives on DB.
long long query_integer(sqlite3 *db, const std::string &sql);

}  // namespace bbshost::test
