// database.h - the host's one SQLite connection.
//
// The main database is <folder>/host.db: the host's own data (accounts, the
// charge ledger; their services create their tables through handle()). Every
// record file is ATTACHed to the same connection when it is opened, so that a
// single transaction spans the host's data and all record files. Every
// database of the connection runs with journal_mode=DELETE and
// synchronous=FULL: a commit that touches several files is atomic only with a
// rollback journal (SQLite's super-journal), not in WAL mode.
//
// Routine transactions. Each routine of a module that the host calls runs in
// a RoutineTransaction scope. The transaction (BEGIN IMMEDIATE) is begun
// lazily at the first write of the scope - every write calls will_write()
// first - because most routines write nothing and ATTACH (opening a record
// file) is not allowed inside a transaction. The end of the scope commits;
// a scope left by an exception, or one during which a write failed
// (fail_routine()), rolls back, so a crash, kill or error in the middle of a
// routine leaves none of its changes. Scopes may nest: inner scopes join the
// outermost one, which alone commits. Outside any scope each write commits on
// its own (SQLite's autocommit).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/records/record_error.h"

struct sqlite3;

namespace bbshost {

class Database {
public:
    enum class Create { IfMissing, Never };

    // Opens (or, with Create::IfMissing, creates) FOLDER/host.db. Throws
    // RecordError naming the file when it cannot be opened or set up.
    explicit Database(const std::filesystem::path &folder, Create create = Create::IfMissing);
    // Rolls back an open transaction, detaches every file and closes.
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return db_; }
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

    // Called before every write. In a routine scope, begins the transaction
    // (BEGIN IMMEDIATE) if not yet begun; outside one, does nothing. Throws
    // RecordError when the transaction cannot be begun.
    void will_write();
    // Marks the routine's transaction as failed: the scope's end rolls back.
    void fail_routine() noexcept;

    // The routine scope (see RoutineTransaction). begin_routine() opens a
    // scope or joins the open one. end_routine(true) leaves it and, at the
    // outermost level, commits (or rolls back when a write failed); throws
    // RecordError when the commit fails (after rolling back).
    // end_routine(false) leaves it and makes the whole routine roll back.
    void begin_routine();
    void end_routine(bool commit);

    bool in_routine() const { return depth_ > 0; }
    bool in_transaction() const { return begun_; }

private:
    void rollback() noexcept;
    void detach_now(const std::string &schema) noexcept;
    void flush_detaches() noexcept;

    struct Attachment {
        std::string schema;
        int uses = 0;
    };

    sqlite3 *db_ = nullptr;
    std::filesystem::path path_;
    std::map<std::string, Attachment> attached_;   // by the file's full path
    std::vector<std::string> pending_detaches_;    // until the transaction ends
    unsigned next_schema_ = 1;
    int depth_ = 0;        // nesting of routine scopes
    bool begun_ = false;   // a transaction is open
    bool failed_ = false;  // a write failed in this scope: roll back
};

// One routine run by the host: commits at the end of the scope, rolls back
// when the scope is left by an exception. commit() commits early and reports
// a failed commit as RecordError; the destructor reports one with host_fail.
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
