// database.cpp - the host's SQLite connection and its routine transactions
// (database.h).
#include "bbshost/records/database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <exception>
#include <system_error>

#include "bbshost/core/host_core.h"

namespace bbshost {
namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

Database *g_active = nullptr;

// PATH as an SQLite URI that opens an existing file for reading and writing
// and never creates one. Every byte outside the unreserved set is escaped, so
// no '?', '#' or '%' in a file name can add URI parameters.
std::string existing_file_uri(const std::filesystem::path &path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0xf];
        }
    }
    return uri + "?mode=rw";
}

}  // namespace

Database::Database(const std::filesystem::path &folder, Create create)
    : path_(folder / "host.db") {
    const std::string name = path_.string();
    if (create == Create::Never && !std::filesystem::is_regular_file(path_)) {
        throw RecordError(fmt::format(
            "{}: the host database does not exist; create the data folder with \"bbshost init DIR\"",
            name));
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI |
                (create == Create::IfMissing ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw RecordError(fmt::format("{}: cannot open the host database: {}", name, message));
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
        execute("PRAGMA main.journal_mode=DELETE", name);
        execute("PRAGMA main.synchronous=FULL", name);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    if (g_active == this) g_active = nullptr;
    rollback();
    sqlite3_close_v2(db_);  // detaches every file
}

void Database::execute(const std::string &sql, const std::string &label) {
    char *error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw RecordError(fmt::format("{}: {} failed: {}", label, sql, message));
    }
}

std::string Database::attach(const std::filesystem::path &path, const std::string &label) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    if (ec) full = std::filesystem::absolute(path).lexically_normal();
    const std::string key = full.string();

    if (auto it = attached_.find(key); it != attached_.end() && it->second.uses > 0) {
        ++it->second.uses;
        return it->second.schema;
    }
    if (begun_)
        throw RecordError(fmt::format("{}: cannot open a record file while a transaction is open",
                                      label));
    if (!std::filesystem::is_regular_file(full, ec))
        throw RecordError(fmt::format(
            "{}: the record file {} does not exist; create the data folder with \"bbshost init DIR\"",
            label, key));

    // A file whose last use ended inside a transaction may still wait to be
    // detached; no transaction is open now, so finish that first.
    flush_detaches();

    const std::string schema = fmt::format("rf{}", next_schema_++);
    {
        sqlite3_stmt *stmt = nullptr;
        const std::string sql = "ATTACH DATABASE ?1 AS " + schema;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            const std::string uri = existing_file_uri(full);
            rc = sqlite3_bind_text(stmt, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
            if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        std::string message = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK)
            throw RecordError(fmt::format("{}: cannot open the record file {}: {}", label, key,
                                          message));
    }
    try {
        execute("PRAGMA " + schema + ".journal_mode=DELETE", label);
        execute("PRAGMA " + schema + ".synchronous=FULL", label);
    } catch (...) {
        detach_now(schema);
        throw;
    }
    attached_[key] = Attachment{schema, 1};
    return schema;
}

void Database::detach(const std::string &schema) noexcept {
    for (auto &[key, a] : attached_) {
        if (a.schema != schema || a.uses == 0) continue;
        if (--a.uses > 0) return;
        if (begun_) {
            pending_detaches_.push_back(schema);
        } else {
            detach_now(schema);
        }
        return;
    }
}

void Database::detach_now(const std::string &schema) noexcept {
    sqlite3_exec(db_, ("DETACH DATABASE " + schema).c_str(), nullptr, nullptr, nullptr);
    for (auto it = attached_.begin(); it != attached_.end(); ++it) {
        if (it->second.schema == schema) {
            attached_.erase(it);
            break;
        }
    }
}

void Database::flush_detaches() noexcept {
    auto pending = std::move(pending_detaches_);
    pending_detaches_.clear();
    for (const auto &schema : pending) {
        bool unused = false;
        for (const auto &[key, a] : attached_)
            if (a.schema == schema && a.uses == 0) unused = true;
        if (unused) detach_now(schema);
    }
}

void Database::will_write() {
    if (depth_ == 0) return;
    if (failed_)
        throw RecordError(fmt::format(
            "{}: an earlier write of this routine failed; its changes are being rolled back",
            path_.string()));
    if (begun_) {
        if (sqlite3_get_autocommit(db_) == 0) return;
        // SQLite ended the transaction itself after an error: whatever this
        // routine wrote before is gone, so it may write nothing more.
        failed_ = true;
        begun_ = false;
        throw RecordError(fmt::format("{}: the routine's transaction was rolled back by an error",
                                      path_.string()));
    }
    execute("BEGIN IMMEDIATE", path_.string());
    begun_ = true;
}

void Database::fail_routine() noexcept {
    if (depth_ > 0) failed_ = true;
}

void Database::begin_routine() {
    if (depth_++ == 0) failed_ = false;
}

void Database::end_routine(bool commit) {
    if (depth_ == 0) return;
    if (!commit) failed_ = true;
    if (--depth_ > 0) return;

    const bool failed = failed_;
    failed_ = false;
    if (!begun_) {
        flush_detaches();
        return;
    }
    if (failed || sqlite3_get_autocommit(db_) != 0) {
        rollback();
        flush_detaches();
        return;
    }
    char *error = nullptr;
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        rollback();
        flush_detaches();
        throw RecordError(fmt::format("{}: commit of the routine's changes failed: {}",
                                      path_.string(), message));
    }
    begun_ = false;
    flush_detaches();
}

void Database::rollback() noexcept {
    if (db_ && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    begun_ = false;
}

RoutineTransaction::RoutineTransaction(Database &db)
    : db_(&db), exceptions_(std::uncaught_exceptions()) {
    db_->begin_routine();
}

RoutineTransaction::~RoutineTransaction() {
    if (ended_) return;
    const bool unwinding = std::uncaught_exceptions() > exceptions_;
    try {
        db_->end_routine(!unwinding);
    } catch (const std::exception &e) {
        try {
            host_fail(e.what());
        } catch (...) {
        }
    }
}

void RoutineTransaction::commit() {
    if (ended_) return;
    ended_ = true;
    db_->end_routine(true);
}

Database *active_database() { return g_active; }
void set_active_database(Database *db) { g_active = db; }

}  // namespace bbshost
