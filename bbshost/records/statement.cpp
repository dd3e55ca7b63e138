// statement.cpp - the prepared statement wrapper of statement.h.
#include "bbshost/records/statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <utility>

#include "bbshost/records/database.h"
#include "bbshost/records/record_error.h"

namespace bbshost {

// Owns one prepared SQLite statement and turns SQLite failures into RecordError messages that
// begin with the caller's context. Values are bound, step runs until it returns false, columns are
// read while a row is current, and reset prepares the statement for another run. Both stepping
// methods call Database::before_statement first.
Statement::Statement(sqlite3 *db, std::string_view sql, std::string context)
    : context_(std::move(context)) {
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The message is copied before finalizing, which may replace the connection's error. The
        // destructor does not run when a constructor throws, so cleanup happens here.
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw RecordError(fmt::format("{}: cannot prepare \"{}\": {}", context_, sql, message));
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Nulling the source keeps two objects from finalizing one handle; finalizing null does nothing.
Statement::Statement(Statement &&other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), context_(std::move(other.context_)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        context_ = std::move(other.context_);
    }
    return *this;
}

void Statement::fail(std::string_view what, int rc) const {
    // Without a statement there is no connection to ask, so the text comes from the result code
    // alone.
    sqlite3 *db = stmt_ ? sqlite3_db_handle(stmt_) : nullptr;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw RecordError(fmt::format("{}: {} failed: {}", context_, what, message));
}

void Statement::bind_int(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) fail("bind", rc);
}

void Statement::bind_blob(int index, std::string_view bytes) { bind_bytes(index, bytes, SQLITE_TRANSIENT); }

// SQLite keeps only the pointer, so the bytes must stay alive and unchanged until the parameter is
// rebound or cleared, or the statement is finalized. bind_blob has SQLite copy them instead.
void Statement::bind_blob_held(int index, std::string_view bytes) { bind_bytes(index, bytes, SQLITE_STATIC); }

void Statement::bind_bytes(int index, std::string_view bytes, void (*keep)(void *)) {
    // A zero-length blob still binds as a blob (not NULL): give SQLite a valid
    // pointer.
    static const char empty = 0;
    int rc = sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(), keep);
    if (rc != SQLITE_OK) fail("bind", rc);
}

void Statement::bind_text(int index, std::string_view text) {
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    if (rc != SQLITE_OK) fail("bind", rc);
}

void Statement::bind_null(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) fail("bind", rc);
}

bool Statement::step() {
    Database::before_statement(sqlite3_db_handle(stmt_));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "step", rc);
}

bool Statement::step_unless_constraint() {
    Database::before_statement(sqlite3_db_handle(stmt_));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
    // The low byte is the primary code, so extended constraint codes match too: a unique
    // violation, 2067, masks to 19.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) return false;
    fail(sqlite3_sql(stmt_) ? sqlite3_sql(stmt_) : "step", rc);
}

void Statement::reset() noexcept {
    if (!stmt_) return;
    // The result is ignored because it repeats the last step's error, which stepping has already
    // reported.
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps bindings; clearing them sets parameters to NULL and drops pointers from
    // bind_blob_held.
    sqlite3_clear_bindings(stmt_);
}

void Statement::finalize() noexcept {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_, column); }

// The view points into SQLite's memory and ends at the next step, reset or finalize, so copy what
// must last. NULL and a zero-length blob both come back empty; column_is_null tells them apart.
std::string_view Statement::column_blob(int column) const {
    const void *p = sqlite3_column_blob(stmt_, column);
    // The size is asked for after the blob call, since that call may convert the value.
    int n = sqlite3_column_bytes(stmt_, column);
    if (!p || n <= 0) return {};
    return {static_cast<const char *>(p), static_cast<std::size_t>(n)};
}

bool Statement::column_is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

}  // namespace bbshost
