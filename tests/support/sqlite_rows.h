// sqlite_rows.h - a file the host writes as an SQLite tool sees it: the rows
// of a query on the file opened read-only on a connection of its own (as
// `sqlite3 FILE 'QUERY'` opens it), and statements run on it as by another
// process.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sqlite_test {

// The rows of QUERY on the file PATH, each its columns joined by '|' (NULL
// as "NULL"), after a first row of the column names. Throws
// std::runtime_error with SQLite's message when the file cannot be opened
// or the query fails.
inline std::vector<std::string> rows(const std::filesystem::path &path, const std::string &query) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(path.string() + ": " + message);
    }
    sqlite3_stmt *statement = nullptr;
    std::vector<std::string> out;
    auto fail = [&]() {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        throw std::runtime_error(path.string() + ": " + query + ": " + message);
    };
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail();
    const int columns = sqlite3_column_count(statement);
    std::string names;
    for (int i = 0; i < columns; ++i) names += (i ? "|" : "") + std::string(sqlite3_column_name(statement, i));
    out.push_back(names);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < columns; ++i) {
            if (i) row += '|';
            const unsigned char *text = sqlite3_column_text(statement, i);
            row += sqlite3_column_type(statement, i) == SQLITE_NULL
                       ? std::string("NULL")
                       : std::string(reinterpret_cast<const char *>(text), sqlite3_column_bytes(statement, i));
        }
        out.push_back(row);
    }
    if (rc != SQLITE_DONE) fail();
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Runs SQL (statements without results) on the file PATH on a connection of
// its own, as another process would. Throws std::runtime_error with SQLite's
// message when it fails.
inline void execute(const std::filesystem::path &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(path.string() + ": " + message);
    }
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(path.string() + ": " + sql + ": " + message);
}

}  // namespace sqlite_test
