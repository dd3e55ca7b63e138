// sql.cpp - prepared statements over SQLite (see sql.h).
#include "bbshost/accounts/sql.h"

#include <fmt/format.h>

#include "bbshost/records/database.h"

namespace bbshost::sql {

// Wraps prepared statements and write transactions on a borrowed connection and turns failed
// SQLite calls into Error. A statement is prepared here, then bound, stepped, read and reset;
// step() and execute() tell Database before they run anything. WriteScope notes in kind_ how it
// was opened, and release() or the destructor ends it to match.
Statement::Statement(sqlite3 *db, std::string_view sql, Lasting lasting) : db_(db), sql_(sql) {
    const unsigned flags = lasting == Lasting::yes ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(db_, sql_.data(), static_cast<int>(sql_.size()), flags, &stmt_,
                           nullptr) != SQLITE_OK) {
        std::string message = fmt::format("SQL statement \"{}\" failed to prepare: {}", sql_,
                                          sqlite3_errmsg(db_));
        sqlite3_finalize(stmt_);
        throw Error(message);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Binding belongs before the first step or after a reset; SQLite refuses it on a statement that is
// in the middle of a run.
Statement &Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        throw Error(fmt::format("binding parameter {} of \"{}\": {}", index, sql_,
                                sqlite3_errmsg(db_)));
    return *this;
}

Statement &Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary may be passed.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        throw Error(fmt::format("binding parameter {} of \"{}\": {}", index, sql_,
                                sqlite3_errmsg(db_)));
    return *this;
}

Statement &Statement::bind_unowned(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC) != SQLITE_OK)
        throw Error(fmt::format("binding parameter {} of \"{}\": {}", index, sql_,
                                sqlite3_errmsg(db_)));
    return *this;
}

Statement &Statement::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
        throw Error(fmt::format("binding parameter {} of \"{}\": {}", index, sql_,
                                sqlite3_errmsg(db_)));
    return *this;
}

bool Statement::step() {
    Database::before_statement(db_);
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied before the reset, which is itself another SQLite call on this
    // connection.
    std::string message = fmt::format("SQL statement \"{}\" failed: {}", sql_, sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    throw Error(message);
}

void Statement::run() {
    while (step()) {
    }
}

// A NULL column reads as 0; is_null tells the two apart.
int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, since fetching may convert the value and the
    // count must be that of the converted form. NULL becomes an empty string.
    const unsigned char *p = sqlite3_column_text(stmt_, column);
    if (!p) return {};
    return std::string(reinterpret_cast<const char *>(p),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::is_null(int column) const {
    // Ask this before reading the column with text() or integer(): once a value has been
    // converted, SQLite no longer defines its reported type.
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

void Statement::reset() noexcept {
    // The result is ignored because it only repeats an error that step() has already thrown. A
    // reset alone keeps the bindings, so they are cleared separately.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void execute(sqlite3 *db, std::string_view sql) {
    Database::before_statement(db);
    std::string text(sql);
    char *error = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message =
            fmt::format("SQL \"{}\" failed: {}", text, error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw Error(message);
    }
}

WriteScope::WriteScope(sqlite3 *db, std::string name) : db_(db), name_(std::move(name)) {
    Database::before_statement(db_);
    begin();
}

WriteScope::WriteScope(Database &database, std::string name)
    : db_(database.handle()), database_(&database), name_(std::move(name)) {
    database.use_connection();
    // The routine's own write transaction: it holds the write lock already,
    // and its end commits or rolls back the whole routine.
    if (database.in_transaction() && sqlite3_get_autocommit(db_) == 0) {
        kind_ = Kind::routine;
        return;
    }
    begin();
}

void WriteScope::begin() {
    // SQLite refuses BEGIN inside a transaction, so an open one gets a savepoint. If execute
    // throws, the constructor has not finished and no destructor runs.
    if (sqlite3_get_autocommit(db_) != 0) {
        kind_ = Kind::transaction;
        execute(db_, "BEGIN IMMEDIATE");
    } else {
        kind_ = Kind::savepoint;
        // The name goes into the SQL as it is, so it must be a plain identifier chosen by the
        // code.
        execute(db_, "SAVEPOINT " + name_);
    }
}

WriteScope::~WriteScope() {
    if (!open_) return;
    switch (kind_) {
    case Kind::routine:
        database_->fail_routine();
        break;
    case Kind::transaction:
        // Uses sqlite3_exec directly, since execute() can throw and this may run while another
        // exception is unwinding.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        break;
    case Kind::savepoint: {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        std::string undo = "ROLLBACK TO " + name_ + "; RELEASE " + name_;
        sqlite3_exec(db_, undo.c_str(), nullptr, nullptr, nullptr);
        break;
    }
    }
}

void WriteScope::release() {
    if (kind_ == Kind::transaction) execute(db_, "COMMIT");
    if (kind_ == Kind::savepoint) execute(db_, "RELEASE " + name_);
    // Cleared last, so a COMMIT or RELEASE that throws leaves the scope open and the destructor
    // rolls back. For a routine this is all that happens: its changes wait for the routine's own
    // commit.
    open_ = false;
}

// A SELECT leaves this count as it was; the next INSERT, UPDATE or DELETE replaces it.
int64_t changes(sqlite3 *db) { return sqlite3_changes64(db); }

}  // namespace bbshost::sql
