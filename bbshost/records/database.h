// database.h - the host's one SQLite connection.
//
// The main database is <folder>/host.db: the host's own data (accounts, the
// charge ledger; their services create their tables through handle()). Every
// record file is ATTACHed to the same connection when it is opened, so that a
// single transaction spans the host's data and all record files. Every
// database of the connection runs with journal_mode=DELETE and
// synchronous=FULL: a commit that touches several files is atomic only with a
// rollback journal (SQLite's super-journal), not in WAL mode. The connection
// belongs to the thread that uses it (the host's event loop): it is opened
// without SQLite's per-call mutex, so it must never be shared between
// threads; another thread opens a Database of its own.
//
// Routine transactions. Each routine of a module that the host calls runs in
// a routine scope. The outermost scope begins with a read transaction over
// every file (BEGIN, then a cheap read of each file takes its shared lock),
// so all reads of the routine share one snapshot and one lock per file. The
// first write upgrades the file it writes (SQLite takes that file's write
// lock), so a routine that writes one file commits that file alone, with one
// journal and no super-journal; one that writes several commits them
// atomically through a super-journal. Every write calls will_write() first.
// The end of the scope commits; a scope left by an exception, or one during
// which a write failed (fail_routine()), rolls back, so a crash, kill or error
// in the middle of a routine leaves none of its changes. Scopes may nest:
// inner scopes join the outermost one, which alone commits. Outside any scope
// each write commits on its own (SQLite's autocommit).
//
// Waiting for locks. The host's event loop must never wait for another
// process holding a file: set_busy_wait(0) makes every lock request that
// cannot be granted at once fail with "busy". try_begin_routine() then
// reports the files busy without having run anything, so the caller can run
// the routine later; a file another connection is writing (holding its
// write lock) counts as busy too, so that the routine's first write does not
// fail where waiting for that writer would have succeeded. A commit alone may
// wait a short while (COMMIT_WAIT_MS) for readers of other processes to
// finish, since new readers are already held off by then, and a statement
// the host runs outside any routine may wait as long (OUTSIDE_WAIT_MS), then
// fails. The command-line tools keep the default wait.
//
// Commits off the loop. With start_background_commits(), a routine ended by
// end_routine_then() has its COMMIT run on a thread of the database's own,
// so the event loop goes on serving callers while the journal and the files
// are synced (the running host ends every routine so, and its own writes
// too). The loop hands the commit over only once that thread holds the
// connection's mutex (the connection is opened serialized), so no statement
// of the loop can run before the COMMIT has ended. Every entry of this class
// and of the statement wrappers first calls settle(), which waits for a
// commit still running and then ends the routine on the loop's thread as
// end_routine would have: the console log, the listeners, then the routine's
// own tail; so the next routine reads what the last one wrote. The thread
// only runs COMMIT (and ROLLBACK when it fails); the durability of a commit
// is the same. Such a connection has cache_spill off: a routine's changed
// pages stay in memory until its COMMIT rather than being spilled, with a
// journal sync, on the loop.
//
// Files replaced on disk. A record file renamed over (a backup put back with
// `mv`) leaves the connection on the old, unlinked file, which SQLite no
// longer lets anyone write. Before each outermost routine begins, when the
// change watch has seen a file's links change or the file move (and, for
// every file and host.db, at least once every NAME_LOOK_MS), the host looks
// at what each name leads to. A record file whose name leads to another file
// that is a sound record file of the same layout (the same definition,
// tables and indexes) is attached again in its place, under the same schema,
// and the console log says so; what the record files keep of the old file is
// dropped. A replacement that is no such file is refused loudly on the
// console log, once per version of it, and the old file stays attached
// (readable, no longer writable) until a sound one is put in its place or
// the host restarts. host.db cannot be reopened under a running host: its
// replacement is refused loudly and needs a restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/records/change_watch.h"
#include "bbshost/records/commit_companion.h"
#include "bbshost/records/file_identity.h"
#include "bbshost/records/record_error.h"
#include "bbshost/records/record_observer.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bbshost {

class Statement;

class Database {
public:
    enum class Create { IfMissing, Never };
    // Which threads use the connection: the owner's alone, or the owner's and
    // the commit thread (start_background_commits), which needs SQLite's
    // per-connection mutex.
    enum class Threads { owner, owner_and_committer };

    // How a routine scope ended (end_routine).
    enum class Outcome {
        read_only,      // nothing was written: nothing to commit
        committed,      // its writes are on file
        rolled_back,    // a write failed, or the scope was left by an exception
        commit_failed,  // COMMIT failed; rolled back
    };
    struct RoutineEnd {
        Outcome outcome = Outcome::read_only;
        std::string reason;  // why it was rolled back (SQLite's message), or empty
        bool saved() const { return outcome == Outcome::read_only || outcome == Outcome::committed; }
    };
    using RoutineEndListener = std::function<void(const RoutineEnd &)>;
    // What a routine ended by end_routine_then does once it has ended.
    using RoutineTail = std::function<void(const RoutineEnd &)>;

    // The page cache of host.db at most, in KiB (used as it fills).
    static constexpr int HOST_CACHE_KIB = 32 * 1024;
    // The page cache of each attached record file at most, in KiB.
    static constexpr int RECORD_FILE_CACHE_KIB = 16 * 1024;
    // How long a lock request waits by default (milliseconds).
    static constexpr int DEFAULT_BUSY_WAIT_MS = 5000;
    // How long a routine's COMMIT may wait for readers even when lock
    // requests do not wait.
    static constexpr int COMMIT_WAIT_MS = 100;
    // How long a statement outside any routine (the host's own reads at
    // login, say) may wait even when lock requests of routines do not.
    static constexpr int OUTSIDE_WAIT_MS = 100;
    // How often, at most, the names of the files are looked at when the
    // change watch has seen nothing (replaced_files.cpp).
    static constexpr int NAME_LOOK_MS = 1000;

    // Opens (or, with Create::IfMissing, creates) FOLDER/host.db. Throws
    // RecordError naming the file when it cannot be opened or set up.
    explicit Database(const std::filesystem::path &folder, Create create = Create::IfMissing,
                      Threads threads = Threads::owner);
    // Rolls back an open transaction, detaches every file and closes.
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The connection, ready for a statement: a commit handed to the commit
    // thread settled, and the routine's snapshot taken when it waits for its
    // first use (use_connection).
    sqlite3 *handle() {
        use_connection();
        return db_;
    }
    const std::filesystem::path &path() const { return path_; }

    // Attaches the existing SQLite file PATH (never creates one) and returns
    // the schema name it is reachable by ("rf1", "rf2", ...; a plain
    // identifier, safe to put into SQL). A file already attached is shared:
    // the same schema comes back and a use count goes up. Throws RecordError
    // naming LABEL (the file name for messages) when the file is missing, a
    // transaction is open, or SQLite refuses.
    std::string attach(const std::filesystem::path &path, const std::string &label);
    // Drops one use of SCHEMA; the last one detaches it (after the open
    // transaction ends, when there is one). Never throws.
    void detach(const std::string &schema) noexcept;

    // Executes SQL (no results, no parameters; for set-up and DDL written in
    // code, never built from outside input). Throws RecordError "LABEL: ...".
    void execute(const std::string &sql, const std::string &label);

    // How long a lock request of a routine may wait, in milliseconds (0:
    // never waits; busy at once). Statements outside routines wait the same,
    // or OUTSIDE_WAIT_MS when that is longer. The running host sets 0.
    void set_busy_wait(int ms);
    int busy_wait() const { return busy_wait_ms_; }

    // Called before every write. In a routine scope, marks the routine as
    // writing (the write statement then takes its file's write lock) and
    // begins a transaction when the scope has none (its read transaction
    // could not be had); outside one, does nothing. Throws RecordError when an
    // earlier write of the routine failed or SQLite ended its transaction.
    void will_write();
    // Marks the routine's transaction as failed: the scope's end rolls back.
    void fail_routine() noexcept;
    // The same, saying why (for the console log and the user).
    void fail_routine(const std::string &reason) noexcept;
    bool routine_failed() const { return depth_ > 0 && failed_; }

    // When the outermost routine takes its read transaction (its snapshot).
    enum class Snapshot {
        up_front,     // before the routine runs: a busy file is seen before anything ran
        when_needed,  // at its first use of the connection (see below)
    };
    // The routine scope (see RoutineTransaction). try_begin_routine() joins
    // the open scope, or opens the outermost one with its read transaction and
    // returns true; when a file is busy it returns false and nothing is open
    // or changed (busy_reason() says which file). begin_routine() does the
    // same but always opens the scope: when the files are busy the scope has
    // no read transaction and begins one at its first write.
    //
    // With Snapshot::when_needed, when the files are watched (change_watch.h),
    // the scope opens without a lock: the reads that record files answer from
    // what they keep (record_mirror.h) need none, and the first statement of
    // the routine takes the snapshot then, waiting up to COMMIT_WAIT_MS for a
    // file another process is committing (a routine that still cannot have it
    // runs without, as begin_routine's does). What such a routine read from a
    // kept copy before it took the snapshot is as of its start.
    bool try_begin_routine(Snapshot when = Snapshot::up_front);
    void begin_routine();
    // Leaves the scope. At the outermost level: COMMIT (when COMMIT is false,
    // or a write failed: ROLLBACK) and tells every listener how it ended.
    // Never throws; inner levels return read_only.
    RoutineEnd end_routine(bool commit);

    // Leaves the scope as end_routine(true) does, then calls TAIL with how it
    // ended. When background commits are on and the outermost scope has
    // written, its COMMIT is handed to the commit thread and this returns at
    // once: the routine's end (listeners, then TAIL) comes at settle(), on
    // this thread. Otherwise TAIL runs before this returns.
    void end_routine_then(RoutineTail tail);
    // Starts the commit thread. WAKE is called on that thread when a commit
    // has ended, to have the owner's thread call settle() soon (the host
    // posts it to its event loop).
    void start_background_commits(std::function<void()> wake);
    bool background_commits() const { return committer_ != nullptr; }
    // Settles a commit still running, then stops the commit thread: from
    // here on every commit runs on this thread again (at shutdown).
    void stop_background_commits();
    // The disk syncs the commit thread made in the commits settled so far
    // (sync_count.h; 0 when syncs are not counted).
    std::uint64_t commit_thread_syncs() const { return commit_thread_syncs_; }
    // How often, and how long in all, this thread waited in settle() for a
    // commit still running on the commit thread (the next routine needed
    // the connection before the commit had ended).
    struct CommitWaits {
        std::uint64_t count = 0;
        std::int64_t total_us = 0;
    };
    const CommitWaits &commit_waits() const { return commit_waits_; }
    // True while a commit handed to the commit thread has not been settled.
    bool commit_pending() const { return tail_pending_; }
    // Waits for a commit handed to the commit thread, then ends its routine
    // (see end_routine_then); again for any commit that ending handed over.
    // No effect when there is none.
    void settle() {
        while (tail_pending_) settle_commit();
    }
    // Settles as settle() does, but only a commit that has ended: never
    // waits for one still running (for the commit thread's wake, which may
    // come after its commit was settled and the next one handed over).
    void settle_ended() {
        while (tail_pending_ && commit_ended()) settle_commit();
    }
    // Makes the connection ready for a statement: settle(), then, in a
    // routine whose snapshot waits for its first use, takes it. Every
    // statement of the connection comes after one of these.
    void use_connection() {
        if (tail_pending_) settle();
        if (snapshot_wanted_) take_wanted_snapshot();
        if (depth_ > 0 && !routine_used_files_) {
            routine_used_files_ = true;
            refresh_unready();
        }
    }
    // use_connection() for the database whose connection is DB, when it
    // needs it (on this thread); for code that holds only the sqlite3 handle.
    static void before_statement(sqlite3 *db);
    // True when the running outermost routine (or the last one) ran a
    // statement or wrote: one that did not needed no lock of the files.
    bool routine_used_files() const { return routine_used_files_; }
    // True when a record file may answer from what it keeps (record_mirror.h)
    // stamped with its file_generation(): inside a routine whose files are
    // watched and which has changed nothing through the connection.
    bool may_read_kept() const;
    // The change generation of the attached file SCHEMA (change_watch.h), as
    // of the last drain, made when the routine began and again whenever it
    // took its snapshot; ChangeWatch::UNWATCHED when it is not watched.
    std::uint64_t file_generation(const std::string &schema) const;
    // A number for the running (or last) outermost routine, never the same
    // for another one.
    std::uint64_t routine_serial() const { return routines_; }

    // Called after every outermost routine scope ends, in the order added.
    // Returns an id for remove_routine_end_listener.
    int add_routine_end_listener(RoutineEndListener listener);
    void remove_routine_end_listener(int id) noexcept;

    bool in_routine() const { return depth_ > 0; }
    // True once the routine has written (its write transaction is open).
    bool in_transaction() const { return wrote_ && !tail_pending_; }
    // True while the routine's read transaction holds its snapshot.
    bool has_snapshot() const { return snapshot_; }
    // A number for the routine's read transaction while it holds its
    // snapshot (every attached file read-locked, so no other connection can
    // commit to any of them), never the same for another one; 0 when there
    // is none. Readers that keep what they read may trust it while the
    // number stays the same and the connection is inside a transaction.
    std::uint64_t snapshot_id() const { return snapshot_ ? snapshot_serial_ : 0; }
    // Why the last try_begin_routine() found the files busy.
    const std::string &busy_reason() const { return busy_reason_; }

    // Removes super-journal files (host.db-mj*) that no journal in the folder
    // names: SQLite leaves them when the process is killed in a commit. First
    // takes and drops a read lock on every attached file, so SQLite rolls
    // back what hot journals it finds. Returns the names removed. Call at
    // start-up, with every file attached, outside any routine.
    std::vector<std::string> remove_orphan_super_journals();

    // Per attached file (by schema): the writes this connection made through
    // record files, and whether the last of them may still be rolled back;
    // for the record files' change stamps and read-ahead (record_cache.h).
    struct FileWrites {
        std::uint64_t writes = 0;       // writes to this file
        bool unsettled = false;         // one was made inside a transaction ...
        unsigned version_at_write = 0;  // ... when the data version was this
    };
    FileWrites &file_writes(const std::string &schema) { return file_writes_[schema]; }
    // Statements left open on a row inside the routine's snapshot (a record
    // file's lookup, which the walk's next step steps on; record_cache.h):
    // every one is reset before the transaction ends, so that none keeps a
    // file's lock or outlives the snapshot it read. hold_open adds STATEMENT
    // (once); let_go resets it and takes it off. The holder lets go before
    // the statement is finalized.
    void hold_open(Statement &statement);
    void let_go(Statement &statement) noexcept;

    // The writes made through this connection's record files, counted: a
    // record one of them keeps is stale once this moves on.
    std::uint64_t record_writes() const { return record_writes_; }
    void note_record_write() { ++record_writes_; }
    // A number for a new opening of a record file on this connection, never
    // the same for another one (the record files' change stamps).
    std::uint64_t next_opening() { return ++openings_; }

    // The durable work written with every outermost routine's end, before
    // its COMMIT (commit_companion.h); null: none. Not owned.
    void set_commit_companion(CommitCompanion *companion) { companion_ = companion; }
    CommitCompanion *commit_companion() const { return companion_; }

    // The observer told of every record written through a RecordFile on
    // this connection (record_observer.h); the database owns it and drops it
    // first when it closes. Null: none (the default).
    void set_record_observer(std::unique_ptr<RecordWriteObserver> observer) { record_observer_ = std::move(observer); }
    RecordWriteObserver *record_observer() const { return record_observer_.get(); }

private:
    struct Committer;
    void settle_commit();
    void take_wanted_snapshot();
    void want_snapshot(bool on);
    void refresh_unready();
    void open_routine(bool used_files);
    struct CommitRun {
        int rc = 0;               // COMMIT's result
        std::string message;      // SQLite's message when it failed
        long long waited_ms = 0;  // how long it took
        int busy_calls = 0;       // the busy handler's waits in it
        std::uint64_t syncs = 0;  // the disk syncs it made (sync_count.h)
        std::string companion_failure;  // why the companion's work is not on file
    };
    void end_committer() noexcept;
    bool commit_ended();
    RoutineEnd commit_now();
    CommitRun run_commit();
    CommitRun run_end(bool commit_sql);
    bool take_companion_work();
    void tell_companion(const CommitRun &run);
    RoutineEnd commit_outcome(const CommitRun &run) const;
    void finish_routine(const RoutineEnd &end);
    void before_commit() noexcept;
    void rollback() noexcept;
    int run_kept(sqlite3_stmt *&stmt, const char *sql) noexcept;
    bool take_snapshot();
    bool lock_files();
    void prepare_touches();
    void finalize_touches() noexcept;
    void end_transaction() noexcept;
    static int on_busy(void *self, int count);
    void attach_as(const std::filesystem::path &full, const std::string &schema,
                   const std::string &label);
    void follow_replaced_files();
    bool take_snapshot_following();
    void look_at_host_file();
    void detach_now(const std::string &schema) noexcept;
    // Finalizes what touches the attached files and detaches SCHEMA; SQLite's
    // result code. The attachment's entry stays.
    int detach_schema(const std::string &schema) noexcept;
    void flush_detaches() noexcept;
    void release_held_open() noexcept;

    struct Touch {
        std::string schema;  // "main", "rf1", ...
        std::string label;   // the file name, for messages
        sqlite3_stmt *stmt;  // PRAGMA <schema>.schema_version, or null
    };

    struct Attachment {
        std::string schema;
        int uses = 0;
        int watch = -1;        // its id in watch_, or -1
        FileIdentity identity;  // the file attached
        FileIdentity refused;   // a replacement refused (and said so), or none
        bool gone_told = false;  // the name was found leading nowhere, and said so
    };
    void follow_replacement(const std::string &key, Attachment &attachment);

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *begin_ = nullptr;   // BEGIN, kept (run_kept)
    sqlite3_stmt *commit_ = nullptr;  // COMMIT, kept
    std::filesystem::path path_;
    std::map<std::string, Attachment> attached_;   // by the file's full path
    std::vector<std::string> pending_detaches_;    // until the transaction ends
    unsigned next_schema_ = 1;
    int depth_ = 0;          // nesting of routine scopes
    bool snapshot_ = false;  // the routine's read transaction is open
    std::uint64_t snapshot_serial_ = 0;  // counts the snapshots taken
    bool wrote_ = false;     // the routine has written: its write transaction is open
    bool failed_ = false;    // a write failed in this scope: roll back
    int busy_wait_ms_ = DEFAULT_BUSY_WAIT_MS;
    int outside_wait_ms_ = DEFAULT_BUSY_WAIT_MS;  // for statements outside any routine
    int wait_limit_ms_ = DEFAULT_BUSY_WAIT_MS;    // of the request being made
    int busy_calls_ = 0;                        // waits of the busy handler
    std::string busy_reason_;
    std::string failure_reason_;  // why the routine is rolled back
    std::vector<std::pair<int, RoutineEndListener>> listeners_;
    std::vector<Touch> touches_;  // the snapshot's reads, one per file
    std::map<std::string, FileWrites> file_writes_;  // by schema
    std::vector<Statement *> held_open_;             // see hold_open
    std::uint64_t record_writes_ = 0;
    std::uint64_t openings_ = 0;
    bool touches_stale_ = true;   // the files changed since they were made
    int next_listener_ = 1;
    std::unique_ptr<RecordWriteObserver> record_observer_;
    std::unique_ptr<Committer> committer_;  // the commit thread, when started
    CommitCompanion *companion_ = nullptr;  // see set_commit_companion
    bool companion_taken_ = false;          // the ending routine has companion work
    bool host_writing_ = false;             // the routine has written (own_writer.h)
    bool commit_sql_ = false;               // the commit thread runs COMMIT after the work
    bool tail_pending_ = false;             // a commit was handed over, not settled
    std::uint64_t commit_thread_syncs_ = 0;  // see commit_thread_syncs()
    CommitWaits commit_waits_;               // see commit_waits()
    RoutineTail tail_;                      // ... and what its routine does then
    std::unique_ptr<ChangeWatch> watch_;    // of the attached files, from the first
    bool snapshot_wanted_ = false;          // the snapshot waits for the first statement
    bool routine_used_files_ = false;       // see routine_used_files()
    long long changes_at_begin_ = 0;        // sqlite3_total_changes64 when the routine began
    std::uint64_t routines_ = 0;            // outermost routines begun
    // The files replaced on disk (replaced_files.cpp).
    FileIdentity host_identity_;             // host.db as opened
    FileIdentity host_refused_;              // its replacement, said so ...
    bool host_told_ = false;                 // ... when this is set
    std::uint64_t displacements_seen_ = 0;   // watch_->displacements() when last looked
    std::int64_t next_name_look_ns_ = 0;     // steady clock: the next look at every name
};

// One routine run by the host: commits at the end of the scope, rolls back
// when the scope is left by an exception. commit() commits early and reports
// a failed commit, or a routine rolled back at its end, as RecordError; the
// destructor reports a failed commit with host_fail.
// (The host's routine-call wrapper uses begin_routine / end_routine itself.)
class RoutineTransaction {
public:
    explicit RoutineTransaction(Database &db);
    ~RoutineTransaction();
    RoutineTransaction(const RoutineTransaction &) = delete;
    RoutineTransaction &operator=(const RoutineTransaction &) = delete;

    void commit();

private:
    Database *db_;
    int exceptions_;
    bool ended_ = false;
};

// The database of the running host, which the module's record-file services
// use; null when none is set. The host sets it after opening the database and
// clears it (null) before closing it.
Database *active_database();
void set_active_database(Database *db);

}  // namespace bbshost
