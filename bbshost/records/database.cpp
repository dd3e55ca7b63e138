// database.cpp - the host's SQLite connection and its routine transactions
// (database.h).
#include "bbshost/records/database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/core/host_thread.h"
#include "bbshost/records/statement.h"
#include "bbshost/records/own_writer.h"
#include "bbshost/records/sync_count.h"

namespace bbshost {
namespace {

struct ActiveDatabase final : ServiceState {
    Database *active = nullptr;
};

ActiveDatabase &active() { return host_context().get<ActiveDatabase>(Service::active_database); }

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

// The databases of this thread that need use_connection() before a
// statement (before_statement): their commit runs on their commit thread and
// has not been settled yet, or their routine's snapshot waits for its first
// statement.
thread_local std::vector<Database *> unready;

void mark_unready(Database *db, bool on) {
    const bool listed = std::find(unready.begin(), unready.end(), db) != unready.end();
    if (on && !listed) unready.push_back(db);
    if (!on && listed) std::erase(unready, db);
}

}  // namespace

// The commit thread: it waits to be asked, takes the connection's mutex and
// says so, runs COMMIT (ROLLBACK when that fails), lets the mutex go and
// reports. Everything it shares with the owner's thread goes under MUTEX.
struct Database::Committer {
    enum class Step { idle, asked, holding, done };
    std::mutex mutex;
    std::condition_variable changed;
    Step step = Step::idle;
    bool quit = false;
    CommitRun result;           // how the last COMMIT went
    std::function<void()> wake;
    std::thread thread;

    void run(Database &db) {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return quit || step == Step::asked; });
            if (quit) return;
            sqlite3_mutex *connection = sqlite3_db_mutex(db.db_);
            sqlite3_mutex_enter(connection);
            step = Step::holding;
            changed.notify_all();
            lock.unlock();

            const std::uint64_t syncs_before = syncs_on_this_thread();
            CommitRun run = db.run_end(db.commit_sql_);
            run.syncs = syncs_on_this_thread() - syncs_before;
            sqlite3_mutex_leave(connection);

            lock.lock();
            result = std::move(run);
            step = Step::done;
            changed.notify_all();
            if (wake) {
                const std::function<void()> call = wake;
                lock.unlock();
                call();
                lock.lock();
            }
        }
    }
};

Database::Database(const std::filesystem::path &folder, Create create, Threads threads)
    : path_(folder / "host.db") {
    const std::string name = path_.string();
    if (create == Create::Never && !std::filesystem::is_regular_file(path_)) {
        throw RecordError(fmt::format(
            "{}: the host database does not exist; create the data folder with \"bbshost init DIR\"",
            name));
    }
    // One thread uses the connection (see database.h): no mutex around each
    // call, unless the commit thread is to share it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI |
                (threads == Threads::owner ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX) |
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
        sqlite3_busy_handler(db_, &Database::on_busy, this);
        execute("PRAGMA main.journal_mode=DELETE", name);
        execute("PRAGMA main.synchronous=FULL", name);
        // A tick with many callers changes a page of the ledger's user index
        // per caller: with SQLite's default 2 MiB cache it would spill pages
        // (and sync the journal) in the middle of the tick.
        execute(fmt::format("PRAGMA main.cache_size=-{}", HOST_CACHE_KIB), name);
        host_identity_ = file_identity(path_);
        // With commits on the commit thread, a routine's changed pages stay
        // in memory until its COMMIT: a cache that fills would otherwise
        // spill them into the file in the middle of the routine, and sync the
        // journal first, on the loop. Every attached file shares the setting.
        if (threads == Threads::owner_and_committer) execute("PRAGMA cache_spill=OFF", name);
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    if (host_writing_) {
        own_host_write_ends();
        host_writing_ = false;
    }
    if (committer_) {
        // A commit still running is waited for; its routine's end is not
        // told any more (whoever listened is gone by now).
        {
            std::unique_lock lock(committer_->mutex);
            if (tail_pending_)
                committer_->changed.wait(lock, [&] { return committer_->step == Committer::Step::done; });
        }
        end_committer();
        tail_pending_ = false;
    }
    mark_unready(this, false);
    // A database may live outside any host (the command line's): only a
    // current host's pointer to this one is cleared.
    if (HostContext *context = current_host_context()) {
        ActiveDatabase *state = context->find<ActiveDatabase>(Service::active_database);
        if (state && state->active == this) state->active = nullptr;
    }
    record_observer_.reset();  // its statements go before the connection
    rollback();
    finalize_touches();
    sqlite3_finalize(begin_);
    sqlite3_finalize(commit_);
    sqlite3_close_v2(db_);  // detaches every file
}

// Runs SQL (BEGIN or COMMIT) through STMT, prepared on first use and kept:
// every routine begins and ends a transaction, and parsing the word each
// time costs more than running it. Returns SQLite's result (SQLITE_OK when
// done); sqlite3_errmsg tells why it failed.
int Database::run_kept(sqlite3_stmt *&stmt, const char *sql) noexcept {
    if (!stmt && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
                     SQLITE_OK) {
        const int rc = sqlite3_errcode(db_);
        sqlite3_finalize(stmt);
        stmt = nullptr;
        return rc;
    }
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// SQLite's busy handler: waits in steps of a millisecond until the limit of
// the request being made, then gives up (the request fails with busy).
int Database::on_busy(void *self, int count) {
    auto *db = static_cast<Database *>(self);
    // This process's own fold holds host.db for one short transaction.
    if (count >= db->wait_limit_ms_ && !(own_writer_active() && count < OWN_WRITER_WAIT_MS)) return 0;
    ++db->busy_calls_;
    sqlite3_sleep(1);
    return 1;
}

void Database::set_busy_wait(int ms) {
    settle();
    busy_wait_ms_ = std::max(ms, 0);
    outside_wait_ms_ = std::max(busy_wait_ms_, OUTSIDE_WAIT_MS);
    wait_limit_ms_ = depth_ > 0 ? busy_wait_ms_ : outside_wait_ms_;
}

void Database::execute(const std::string &sql, const std::string &label) {
    use_connection();
    char *error = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw RecordError(fmt::format("{}: {} failed: {}", label, sql, message));
    }
}

std::string Database::attach(const std::filesystem::path &path, const std::string &label) {
    settle();
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    if (ec) full = std::filesystem::absolute(path).lexically_normal();
    const std::string key = full.string();

    if (auto it = attached_.find(key); it != attached_.end() && it->second.uses > 0) {
        ++it->second.uses;
        return it->second.schema;
    }
    if (wrote_)
        throw RecordError(fmt::format("{}: cannot open a record file while a transaction is open",
                                      label));
    // ATTACH is not allowed inside a transaction: a routine that has only
    // read ends its read transaction, and takes a new one over every file
    // once the file is attached.
    const bool resume_snapshot = snapshot_;
    if (snapshot_) end_transaction();
    struct Resume {
        Database *db;
        bool on;
        ~Resume() {
            if (on && db->depth_ > 0 && !db->wrote_) db->take_snapshot();
        }
    } resume{this, resume_snapshot};
    if (!std::filesystem::is_regular_file(full, ec))
        throw RecordError(fmt::format(
            "{}: the record file {} does not exist; create the data folder with \"bbshost init DIR\"",
            label, key));

    // A file whose last use ended inside a transaction may still wait to be
    // detached; no transaction is open now, so finish that first.
    flush_detaches();

    const std::string schema = fmt::format("rf{}", next_schema_++);
    attach_as(full, schema, label);
    // The file's writes are watched from now: what a record file keeps of it
    // is stamped with a drain after the routine's lock (change_watch.h).
    if (!watch_) watch_ = std::make_unique<ChangeWatch>();
    Attachment &attachment = attached_[key] = Attachment{};
    attachment.schema = schema;
    attachment.uses = 1;
    attachment.watch = watch_->add(full);
    attachment.identity = file_identity(full);
    finalize_touches();
    return schema;
}

void Database::attach_as(const std::filesystem::path &full, const std::string &schema,
                         const std::string &label) {
    const std::string key = full.string();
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
        // SQLite's default cache (2 MiB) holds a fraction of a large schedule:
        // a walk over a group's week would read its pages from the file again
        // every time (the price plans a saved schedule hands out).
        execute(fmt::format("PRAGMA {}.cache_size=-{}", schema, RECORD_FILE_CACHE_KIB), label);
    } catch (...) {
        detach_schema(schema);
        throw;
    }
}

void Database::detach(const std::string &schema) noexcept {
    settle();
    for (auto &[key, a] : attached_) {
        if (a.schema != schema || a.uses == 0) continue;
        if (--a.uses > 0) return;
        if (snapshot_ || wrote_) {
            pending_detaches_.push_back(schema);
        } else {
            detach_now(schema);
        }
        return;
    }
}

int Database::detach_schema(const std::string &schema) noexcept {
    finalize_touches();
    return sqlite3_exec(db_, ("DETACH DATABASE " + schema).c_str(), nullptr, nullptr, nullptr);
}

void Database::detach_now(const std::string &schema) noexcept {
    detach_schema(schema);
    for (auto it = attached_.begin(); it != attached_.end(); ++it) {
        if (it->second.schema == schema) {
            if (watch_) watch_->remove(it->second.watch);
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
    use_connection();
    if (depth_ == 0) return;
    if (failed_)
        throw RecordError(fmt::format(
            "{}: an earlier write of this routine failed; its changes are being rolled back",
            path_.string()));
    if (!host_writing_) {
        // This process's own fold gives way until the routine has ended.
        own_host_write_begins();
        host_writing_ = true;
    }
    if (snapshot_ || wrote_) {
        if (sqlite3_get_autocommit(db_) == 0) {
            wrote_ = true;
            return;
        }
        // SQLite ended the transaction itself after an error: whatever this
        // routine wrote before is gone, so it may write nothing more.
        failed_ = true;
        snapshot_ = wrote_ = false;
        if (failure_reason_.empty()) failure_reason_ = "the transaction was rolled back by an error";
        throw RecordError(fmt::format("{}: the routine's transaction was rolled back by an error",
                                      path_.string()));
    }
    // No read transaction (the files were busy when the routine began): a
    // deferred one, whose first write takes the lock of the file it writes.
    execute("BEGIN", path_.string());
    wrote_ = true;
}

void Database::fail_routine(const std::string &reason) noexcept {
    if (depth_ == 0) return;
    if (!failed_ && failure_reason_.empty()) {
        try {
            failure_reason_ = reason;
        } catch (...) {
        }
    }
    failed_ = true;
}

void Database::fail_routine() noexcept {
    if (depth_ == 0) return;
    if (!failed_ && failure_reason_.empty()) {
        // Called right after the failed statement: its message is still there.
        const char *message = sqlite3_errmsg(db_);
        failure_reason_ = message && std::string_view(message) != "not an error"
                              ? message
                              : "a write failed";
    }
    failed_ = true;
}

// Begins the read transaction of an outermost routine (lock_files), then
// drains the change watch: with the locks, every write another process made
// before them is known, and what record files keep is checked against the
// files as the snapshot holds them; without, against the files as of now.
bool Database::take_snapshot() {
    const bool taken = lock_files();
    if (watch_) watch_->drain();
    return taken;
}

// BEGIN, then one cheap read of every file, which takes its shared lock.
// False (and no transaction open) when a file is locked by another
// connection, or held for writing by one (its write lock taken), so that the
// routine's first write could not have its lock; busy_reason_ names the file.
bool Database::lock_files() {
    busy_reason_.clear();
    wait_limit_ms_ = busy_wait_ms_;  // restored by end_routine, or below
    struct Restore {
        Database *db;
        ~Restore() {
            if (db->depth_ == 0 && !db->snapshot_) db->wait_limit_ms_ = db->outside_wait_ms_;
        }
    } restore{this};
    if (run_kept(begin_, "BEGIN") != SQLITE_OK) {
        busy_reason_ = sqlite3_errmsg(db_);
        return false;
    }
    if (touches_stale_) prepare_touches();
    for (const Touch &touch : touches_) {
        const std::string &schema = touch.schema;
        const std::string &label = touch.label;
        int rc = touch.stmt ? sqlite3_step(touch.stmt) : SQLITE_ERROR;
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        if (touch.stmt) sqlite3_reset(touch.stmt);
        if (rc != SQLITE_OK) {
            const bool busy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
            busy_reason_ = fmt::format("{}: {}", label, sqlite3_errmsg(db_));
            rollback();
            if (busy) return false;
            // Another fault (the file unreadable, I/O): the routine runs and
            // meets it where it reads or writes, and is rolled back there.
            return true;
        }
        sqlite3_file *file = nullptr;
        if (sqlite3_file_control(db_, schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &file) ==
                SQLITE_OK &&
            file && file->pMethods && file->pMethods->xCheckReservedLock) {
            int reserved = 0;
            // The write lock of this process's own fold is no other
            // process's: the routine's statements wait for it (on_busy).
            if (file->pMethods->xCheckReservedLock(file, &reserved) == SQLITE_OK && reserved &&
                !(schema == "main" && own_writer_active())) {
                busy_reason_ = fmt::format("{}: being written by another connection", label);
                rollback();
                return false;
            }
        }
    }
    snapshot_ = true;
    ++snapshot_serial_;
    return true;
}

// One kept statement per file that reads its schema version: a cheap read
// that takes the file's shared lock.
void Database::prepare_touches() {
    finalize_touches();
    std::vector<std::pair<std::string, std::string>> files{{"main", path_.filename().string()}};
    for (const auto &[key, a] : attached_)
        files.emplace_back(a.schema, std::filesystem::path(key).filename().string());
    for (auto &[schema, label] : files) {
        const std::string sql = "PRAGMA " + schema + ".schema_version";
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        touches_.push_back({std::move(schema), std::move(label), stmt});
    }
    touches_stale_ = false;
}

void Database::finalize_touches() noexcept {
    for (Touch &touch : touches_) sqlite3_finalize(touch.stmt);
    touches_.clear();
    touches_stale_ = true;
}

bool Database::try_begin_routine(Snapshot when) {
    settle();
    if (depth_ > 0) {
        ++depth_;
        return true;
    }
    if (when == Snapshot::when_needed && watch_ && watch_->available()) {
        // No lock yet: the drain tells what changed up to now, and the
        // routine's first statement takes the snapshot.
        watch_->drain();
        follow_replaced_files();
        want_snapshot(true);
    } else if (!take_snapshot_following()) {
        return false;  // busy; true also for other faults
    }
    open_routine(false);
    return true;
}

// Opens the outermost scope, its snapshot taken or wanted (or neither, when
// the files were busy). USED_FILES: count it as using the files already (no
// guess of lock-free runs is made from it).
void Database::open_routine(bool used_files) {
    failed_ = false;
    failure_reason_.clear();
    routine_used_files_ = used_files;
    depth_ = 1;
    wait_limit_ms_ = busy_wait_ms_;
    changes_at_begin_ = sqlite3_total_changes64(db_);
    ++routines_;
    refresh_unready();
}

void Database::want_snapshot(bool on) {
    snapshot_wanted_ = on;
    refresh_unready();
}

// A database is listed for before_statement while a statement has something
// to do first: settle a commit, take the wanted snapshot, or note the
// routine's first use of the files.
void Database::refresh_unready() {
    mark_unready(this, tail_pending_ || snapshot_wanted_ || (depth_ > 0 && !routine_used_files_));
}

void Database::take_wanted_snapshot() {
    want_snapshot(false);
    if (depth_ == 0 || snapshot_ || wrote_) return;
    // Another process may be in the middle of a commit: it is given the
    // commit's wait before the routine goes on without its snapshot.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(COMMIT_WAIT_MS);
    while (!take_snapshot() && std::chrono::steady_clock::now() < deadline) sqlite3_sleep(1);
    wait_limit_ms_ = busy_wait_ms_;
}

bool Database::may_read_kept() const {
    return depth_ > 0 && watch_ && watch_->available() && !wrote_ &&
           sqlite3_total_changes64(db_) == changes_at_begin_;
}

std::uint64_t Database::file_generation(const std::string &schema) const {
    if (!watch_) return ChangeWatch::UNWATCHED;
    for (const auto &[key, a] : attached_)
        if (a.schema == schema) return watch_->generation(a.watch);
    return ChangeWatch::UNWATCHED;
}

void Database::begin_routine() {
    settle();
    if (depth_ > 0) {
        ++depth_;
        return;
    }
    take_snapshot_following();
    open_routine(true);
}

Database::RoutineEnd Database::end_routine(bool commit) {
    settle();
    if (depth_ == 0) return {};
    if (!commit) {
        if (!failed_ && failure_reason_.empty()) failure_reason_ = "the routine was abandoned";
        failed_ = true;
    }
    if (--depth_ > 0) return {};

    RoutineEnd end;
    before_commit();
    const bool companion = take_companion_work();
    if (!wrote_) {
        end_transaction();  // nothing written: nothing lost either way
        if (companion) {
            const CommitRun run = run_end(false);
            tell_companion(run);
            end = commit_outcome(run);
        }
    } else if (failed_ || sqlite3_get_autocommit(db_) != 0) {
        rollback();
        end.outcome = Outcome::rolled_back;
        end.reason = failure_reason_.empty() ? "the transaction was rolled back by an error"
                                             : failure_reason_;
        // The companion's work stands on its own: it is written all the same.
        if (companion) tell_companion(run_end(false));
    } else {
        end = commit_now();
    }
    finish_routine(end);
    return end;
}

bool Database::take_companion_work() {
    if (!companion_ || !companion_->has_work()) return false;
    companion_->take_work();
    companion_taken_ = true;
    return true;
}

void Database::tell_companion(const CommitRun &run) {
    if (!companion_taken_) return;
    companion_taken_ = false;
    try {
        companion_->work_written(run.companion_failure);
    } catch (const std::exception &e) {
        host_log(fmt::format("{}: after the journal's write: {}", path_.string(), e.what()));
    }
}

// The companion's work taken for this routine, then, when COMMIT_SQL,
// COMMIT (ROLLBACK instead when the work could not be written). On this
// thread or the commit thread.
Database::CommitRun Database::run_end(bool commit_sql) {
    std::string failure;
    if (companion_taken_) failure = companion_->write_work();
    if (!commit_sql) {
        CommitRun run;
        if (!failure.empty()) {
            run.rc = SQLITE_IOERR;
            run.message = failure;
        }
        run.companion_failure = std::move(failure);
        return run;
    }
    if (!failure.empty()) {
        CommitRun run;
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        run.rc = SQLITE_IOERR;
        run.message = failure;
        run.companion_failure = std::move(failure);
        return run;
    }
    return run_commit();
}

// The COMMIT of a routine that wrote, on this thread.
Database::RoutineEnd Database::commit_now() {
    release_held_open();
    // Readers of other processes may hold their shared locks a moment;
    // the commit's pending lock already keeps new ones off.
    wait_limit_ms_ = std::max(busy_wait_ms_, COMMIT_WAIT_MS);
    const CommitRun run = run_end(true);
    snapshot_ = wrote_ = false;
    tell_companion(run);
    return commit_outcome(run);
}

// Runs COMMIT, and ROLLBACK when it fails; touches only the connection and
// the busy handler's count, so that the commit thread may run it too.
Database::CommitRun Database::run_commit() {
    CommitRun run;
    const auto started = std::chrono::steady_clock::now();
    busy_calls_ = 0;
    run.rc = run_kept(commit_, "COMMIT");
    run.waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    run.busy_calls = busy_calls_;
    if (run.rc != SQLITE_OK) {
        run.message = sqlite3_errmsg(db_);
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return run;
}

// How a COMMIT ended, told to the console log when it failed or had to wait.
Database::RoutineEnd Database::commit_outcome(const CommitRun &run) const {
    RoutineEnd end;
    if (run.rc != SQLITE_OK) {
        end.outcome = Outcome::commit_failed;
        end.reason = run.message;
        host_log(fmt::format("{}: a routine's commit failed after {} ms: {}; its changes are "
                             "rolled back",
                             path_.string(), run.waited_ms, end.reason));
    } else {
        end.outcome = Outcome::committed;
        if (run.busy_calls > 0)
            host_log(fmt::format("{}: a routine's commit waited {} ms for other readers",
                                 path_.string(), run.waited_ms));
    }
    return end;
}

// The record observer's last writes into a routine's transaction, before its
// COMMIT; when they fail, the routine is rolled back.
void Database::before_commit() noexcept {
    if (!record_observer_ || !wrote_ || failed_ || sqlite3_get_autocommit(db_) != 0) return;
    try {
        record_observer_->before_commit();
    } catch (const std::exception &e) {
        // The scope is left already (fail_routine would not mark it).
        failed_ = true;
        if (failure_reason_.empty()) failure_reason_ = e.what();
    }
}

// What follows the end of every outermost routine: the state cleared, the
// files waiting to be detached detached, and the listeners told.
void Database::finish_routine(const RoutineEnd &end) {
    snapshot_ = wrote_ = failed_ = false;
    if (host_writing_) {
        own_host_write_ends();
        host_writing_ = false;
    }
    snapshot_wanted_ = false;  // the routine never needed it
    refresh_unready();
    failure_reason_.clear();
    wait_limit_ms_ = outside_wait_ms_;
    flush_detaches();
    const auto listeners = listeners_;  // a listener may add or remove one
    for (const auto &[id, listener] : listeners) {
        try {
            listener(end);
        } catch (const std::exception &e) {
            host_log(fmt::format("{}: after a routine: {}", path_.string(), e.what()));
        }
    }
}

void Database::end_routine_then(RoutineTail tail) {
    settle();
    // The commit thread runs COMMIT alone: the observer's last writes come
    // first, here (any way they end leaves end_routine nothing to redo).
    if (committer_ && depth_ == 1) before_commit();
    const bool companion_work = companion_ && companion_->has_work();
    const bool sql_commit = wrote_ && sqlite3_get_autocommit(db_) == 0;
    if (!committer_ || depth_ != 1 || failed_ || (wrote_ && !sql_commit) || (!sql_commit && !companion_work)) {
        const RoutineEnd end = end_routine(true);
        if (tail) tail(end);
        return;
    }
    release_held_open();  // before the commit thread holds the connection
    // A routine that wrote nothing but the companion's work ends its read
    // transaction here; the commit thread writes the work alone.
    if (!sql_commit) end_transaction();
    commit_sql_ = sql_commit;
    take_companion_work();
    depth_ = 0;
    wait_limit_ms_ = std::max(busy_wait_ms_, COMMIT_WAIT_MS);  // for the commit thread
    tail_ = std::move(tail);
    tail_pending_ = true;
    refresh_unready();
    std::unique_lock lock(committer_->mutex);
    committer_->step = Committer::Step::asked;
    committer_->changed.notify_all();
    // Once the thread holds the connection's mutex, no statement of this
    // thread can come before the COMMIT.
    committer_->changed.wait(lock, [&] { return committer_->step != Committer::Step::asked; });
}

void Database::start_background_commits(std::function<void()> wake) {
    if (committer_) return;
    if (!sqlite3_db_mutex(db_))
        throw RecordError(fmt::format("{}: the connection was opened for one thread; background "
                                      "commits need it opened for the commit thread too",
                                      path_.string()));
    committer_ = std::make_unique<Committer>();
    committer_->wake = std::move(wake);
    committer_->thread = start_host_thread("bbs-commit", [this] { committer_->run(*this); });
}

void Database::end_committer() noexcept {
    {
        std::unique_lock lock(committer_->mutex);
        committer_->quit = true;
        committer_->changed.notify_all();
    }
    committer_->thread.join();
    committer_.reset();
}

bool Database::commit_ended() {
    std::unique_lock lock(committer_->mutex);
    return committer_->step == Committer::Step::done;
}

void Database::stop_background_commits() {
    if (!committer_) return;
    settle();
    end_committer();
}

void Database::settle_commit() {
    Committer &c = *committer_;
    CommitRun run;
    {
        std::unique_lock lock(c.mutex);
        if (c.step != Committer::Step::done) {
            const auto started = std::chrono::steady_clock::now();
            c.changed.wait(lock, [&] { return c.step == Committer::Step::done; });
            ++commit_waits_.count;
            commit_waits_.total_us += std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
        }
        c.step = Committer::Step::idle;
        run = std::move(c.result);
    }
    tail_pending_ = false;
    refresh_unready();
    commit_thread_syncs_ += run.syncs;
    tell_companion(run);
    const RoutineEnd end = commit_outcome(run);
    finish_routine(end);
    const RoutineTail tail = std::move(tail_);
    tail_ = nullptr;
    if (!tail) return;
    try {
        tail(end);
    } catch (const std::exception &e) {
        host_log(fmt::format("{}: after a routine: {}", path_.string(), e.what()));
    }
}

void Database::before_statement(sqlite3 *db) {
    if (unready.empty()) return;
    for (Database *pending : unready) {
        if (pending->db_ == db) {
            pending->use_connection();
            return;
        }
    }
}

int Database::add_routine_end_listener(RoutineEndListener listener) {
    listeners_.emplace_back(next_listener_, std::move(listener));
    return next_listener_++;
}

void Database::remove_routine_end_listener(int id) noexcept {
    std::erase_if(listeners_, [id](const auto &entry) { return entry.first == id; });
}

void Database::hold_open(Statement &statement) {
    if (std::find(held_open_.begin(), held_open_.end(), &statement) == held_open_.end())
        held_open_.push_back(&statement);
}

void Database::let_go(Statement &statement) noexcept {
    statement.reset();
    std::erase(held_open_, &statement);
}

void Database::release_held_open() noexcept {
    for (Statement *statement : held_open_) statement->reset();
    held_open_.clear();
}

// Ends a transaction that has not written (a read transaction): its COMMIT
// only drops the shared locks; should it fail, ROLLBACK.
void Database::end_transaction() noexcept {
    release_held_open();
    if (db_ && sqlite3_get_autocommit(db_) == 0 && run_kept(commit_, "COMMIT") != SQLITE_OK)
        rollback();
    snapshot_ = false;
}

void Database::rollback() noexcept {
    release_held_open();
    if (db_ && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    snapshot_ = wrote_ = false;
}

std::vector<std::string> Database::remove_orphan_super_journals() {
    settle();
    std::vector<std::string> removed;
    if (depth_ > 0 || sqlite3_get_autocommit(db_) == 0) return removed;
    // A read lock on every file makes SQLite roll back the hot journals it
    // finds (and delete the super-journals they alone named).
    if (take_snapshot()) end_transaction();
    wait_limit_ms_ = outside_wait_ms_;

    namespace fs = std::filesystem;
    const fs::path folder = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
    const std::string prefix = path_.filename().string() + "-mj";
    std::vector<std::string> journal_tails;
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 8 && name.ends_with("-journal") && entry.is_regular_file(ec)) {
            // A journal of a multi-file commit ends with the super-journal's
            // name, its length, a checksum and the magic number.
            std::ifstream in(entry.path(), std::ios::binary);
            const auto size = static_cast<std::streamoff>(entry.file_size(ec));
            const std::streamoff tail = std::min<std::streamoff>(size, 8192);
            in.seekg(size - tail);
            std::string text(static_cast<size_t>(tail), '\0');
            in.read(text.data(), tail);
            journal_tails.push_back(std::move(text));
        } else if (name.starts_with(prefix) && entry.is_regular_file(ec)) {
            candidates.push_back(entry.path());
        }
    }
    for (const fs::path &candidate : candidates) {
        const std::string name = candidate.filename().string();
        const bool named = std::any_of(journal_tails.begin(), journal_tails.end(),
                                       [&](const std::string &t) { return t.find(name) != t.npos; });
        if (named) continue;
        if (fs::remove(candidate, ec)) removed.push_back(name);
    }
    return removed;
}

RoutineTransaction::RoutineTransaction(Database &db)
    : db_(&db), exceptions_(std::uncaught_exceptions()) {
    db_->begin_routine();
}

RoutineTransaction::~RoutineTransaction() {
    if (ended_) return;
    const bool unwinding = std::uncaught_exceptions() > exceptions_;
    const Database::RoutineEnd end = db_->end_routine(!unwinding);
    if (end.outcome == Database::Outcome::commit_failed) {
        try {
            host_fail(fmt::format("{}: commit of the routine's changes failed: {}",
                                  db_->path().string(), end.reason));
        } catch (...) {
        }
    }
}

void RoutineTransaction::commit() {
    if (ended_) return;
    ended_ = true;
    const Database::RoutineEnd end = db_->end_routine(true);
    // Rolled back at its end (the record observer's writes failed, say): not
    // a success either.
    if (!end.saved())
        throw RecordError(fmt::format("{}: commit of the routine's changes failed: {}",
                                      db_->path().string(), end.reason));
}

Database *active_database() { return active().active; }
void set_active_database(Database *db) { active().active = db; }

}  // namespace bbshost
