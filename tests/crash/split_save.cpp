// split_save.cpp - the planted fault of the crash tests, linked only into a
// test copy of the bbshost program (bbshost_split_save, never the shipped
// one): every record deleted inside a routine's transaction is committed at
// once, on its own, and the rest of the routine runs in a new transaction a
// moment later. A form save that replaces a schedule (its old records deleted,
// the new ones inserted) is so split in two, and a kill in between leaves
// neither the old schedule nor the new one - which the checker must see.
//
// The copy is linked with --wrap=sqlite3_step: the host's calls of
// sqlite3_step come here, SQLite's own calls do not.
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <thread>

extern "C" int __real_sqlite3_step(sqlite3_stmt *stmt);

extern "C" int __wrap_sqlite3_step(sqlite3_stmt *stmt) {
    const int rc = __real_sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return rc;
    const char *sql = sqlite3_sql(stmt);
    sqlite3 *db = sqlite3_db_handle(stmt);
    if (sql && std::strncmp(sql, "DELETE FROM rf", 14) == 0 && std::strstr(sql, ".records") &&
        !sqlite3_get_autocommit(db)) {
        sqlite3_reset(stmt);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        }
    }
    return rc;
}
