// sql.h - a thin RAII layer over one SQLite connection for the account and
// ledger tables: prepared statements with bound parameters only, and errors
// that name the statement and SQLite's message. It does not open or own the
// connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bbshost {
class Database;
}

namespace bbshost::sql {

// A failed SQLite call: what was being done and SQLite's own message.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement. Parameters are bound by position from 1; every value
// that comes from outside goes in through bind(), never into the SQL text.
//
// A statement may be kept and used again: a kept one is prepared with
// Lasting::yes (SQLite's persistent preparation), and each use is bind...,
// step..., then reset() - which a Use guard does when it goes out of scope.
// A statement that was stepped and not reset holds its read lock, so every
// use of a kept statement is wrapped in a Use.
class Statement {
public:
    enum class Lasting { no, yes };
    // Prepares SQL on DB. Throws Error naming SQL when it does not compile.
    Statement(sqlite3 *db, std::string_view sql, Lasting lasting = Lasting::no);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, int64_t value);
    Statement &bind(int index, std::string_view text);
    // The same without a copy: TEXT must stay valid until the statement is
    // reset (the end of its Use). For the statements a tick runs per caller.
    Statement &bind_unowned(int index, std::string_view text);
    Statement &bind_null(int index);

    // Steps once. Returns true when a row is ready to read, false when the
    // statement is done. Throws Error on any other result.
    bool step();
    // Steps to the end, for a statement that returns no rows.
    void run();

    int64_t integer(int column) const;
    std::string text(int column) const;
    bool is_null(int column) const;

    // Ends the current use: resets the statement and clears its bindings.
    // Never throws.
    void reset() noexcept;

    // Resets STATEMENT when the scope ends, however it ends.
    class Use {
    public:
        explicit Use(Statement &statement) : statement_(statement) {}
        ~Use() { statement_.reset(); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        Statement &statement_;
    };

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    std::string sql_;
};

// A write transaction for the life of the object, for a read-modify-write
// that must see no other writer in between. Inside an open transaction it is
// a SAVEPOINT (nested; the outer transaction decides); with none open it is
// BEGIN IMMEDIATE, which takes the write lock before anything is read.
// release() keeps the changes (commits when it began the transaction);
// otherwise the destructor rolls them back.
//
// The form on a Database: when the running routine's write transaction is
// already open (Database::in_transaction()), the scope adds no SAVEPOINT -
// the routine's transaction holds the write lock already - and a scope left
// without release() marks the routine failed (Database::fail_routine()), so
// the routine's end rolls back everything, a half-made change included.
// Outside a routine transaction it works as the form above.
class WriteScope {
public:
    WriteScope(sqlite3 *db, std::string name);
    WriteScope(Database &database, std::string name);
    ~WriteScope();
    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;
    // Throws Error when SQLite cannot release or commit.
    void release();

private:
    enum class Kind { transaction, savepoint, routine };
    void begin();

    sqlite3 *db_;
    Database *database_ = nullptr;
    std::string name_;
    Kind kind_ = Kind::transaction;
    bool open_ = true;
};

// Runs SQL text that takes no parameters (schema statements). Throws Error.
void execute(sqlite3 *db, std::string_view sql);

// Rows changed by the last statement on DB.
int64_t changes(sqlite3 *db);

}  // namespace bbshost::sql
