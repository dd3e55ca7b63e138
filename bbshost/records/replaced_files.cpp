// replaced_files.cpp - the host's files replaced on disk under the running
// host: a record file renamed over is followed when the file in its place is
// a sound record file of the same layout, and refused loudly otherwise;
// host.db's replacement is refused loudly (database.h).
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>

#include "bbshost/core/host_core.h"
#include "bbshost/records/database.h"

namespace bbshost {
namespace {

struct CloseConnection {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// What a look at a file put in place of a record file found.
struct Verdict {
    enum class Kind { sound, refused, busy };
    Kind kind = Kind::sound;
    std::string reason;  // why it is refused
};

bool busy_code(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Every row SQL gives on DB, its columns as text: what two files are
// compared by. Returns SQLite's result (SQLITE_OK when every row was read).
int rows_of(sqlite3 *db, const std::string &sql, std::string &rows) {
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        rc = SQLITE_OK;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char *text = sqlite3_column_text(stmt, i);
            rows += text ? reinterpret_cast<const char *>(text) : "(null)";
            rows += '\x1f';
        }
        rows += '\x1e';
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_finalize(stmt);
    return rc;
}

// What makes a record file's layout, as queries of SCHEMA and what differs
// when their answers do: its definition, then the SQL of its tables and
// indexes (the unique ones decide which inserts are refused).
struct LayoutPart {
    const char *what;
    const char *sql;  // with {} for the schema
};
constexpr LayoutPart LAYOUT[] = {
    {"its format or record length", "SELECT format, record_length FROM {}.record_file"},
    {"its keys", "SELECT key_number, duplicates FROM {}.record_key ORDER BY key_number"},
    {"its key segments",
     "SELECT key_number, seq, byte_offset, byte_length, kind FROM {}.key_segment "
     "ORDER BY key_number, seq"},
    {"its tables or indexes",
     "SELECT type, name, tbl_name, sql FROM {}.sqlite_schema WHERE type IN ('table', 'index') "
     "ORDER BY type, name"},
};

// Looks at the file PATH put in place of the record file attached as SCHEMA
// on HOST: a sound SQLite file (quick check) with the same layout.
Verdict look_at_replacement(sqlite3 *host, const std::string &schema, const std::string &path) {
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    Connection file(raw);
    if (opened != SQLITE_OK)
        return {Verdict::Kind::refused,
                fmt::format("it cannot be opened: {}", raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened))};
    std::string check;
    int rc = rows_of(file.get(), "PRAGMA quick_check(1)", check);
    if (busy_code(rc)) return {Verdict::Kind::busy, {}};
    if (rc != SQLITE_OK)
        return {Verdict::Kind::refused, fmt::format("it is no SQLite database: {}", sqlite3_errmsg(file.get()))};
    if (check != "ok\x1f\x1e")
        return {Verdict::Kind::refused, fmt::format("it fails the integrity check: {}", check.substr(0, check.find('\x1f')))};
    for (const LayoutPart &part : LAYOUT) {
        std::string now, before;
        rc = rows_of(file.get(), fmt::format(fmt::runtime(part.sql), "main"), now);
        if (busy_code(rc)) return {Verdict::Kind::busy, {}};
        if (rc != SQLITE_OK)
            return {Verdict::Kind::refused,
                    fmt::format("it is not a record file: {}", sqlite3_errmsg(file.get()))};
        rc = rows_of(host, fmt::format(fmt::runtime(part.sql), schema), before);
        if (rc != SQLITE_OK)
            return {Verdict::Kind::busy, {}};  // the open file cannot be read now: look again later
        if (now != before)
            return {Verdict::Kind::refused, fmt::format("{} differ from the file the host opened", part.what)};
    }
    return {};
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Database::follow_replaced_files() {
    if (depth_ > 0 || tail_pending_ || sqlite3_get_autocommit(db_) == 0) return;
    const std::uint64_t displacements = watch_ ? watch_->displacements() : 0;
    const bool moved = displacements != displacements_seen_;
    const std::int64_t now = steady_ns();
    const bool due = now >= next_name_look_ns_;
    if (!moved && !due) return;
    displacements_seen_ = displacements;
    if (due) {
        next_name_look_ns_ = now + std::int64_t{NAME_LOOK_MS} * 1'000'000;
        look_at_host_file();
    }
    for (auto &[key, attachment] : attached_)
        if (attachment.uses > 0) follow_replacement(key, attachment);
}

// take_snapshot() of a routine that begins, with the files replaced on disk
// followed first; when the drain made under the locks shows a replacement
// (a rename just before them), the locks go, it is followed, and they are
// taken again, so that the routine reads no file that is no longer there.
bool Database::take_snapshot_following() {
    follow_replaced_files();
    bool taken = take_snapshot();
    if (watch_ && watch_->displacements() != displacements_seen_) {
        if (taken) end_transaction();
        follow_replaced_files();
        taken = take_snapshot();
    }
    return taken;
}

void Database::look_at_host_file() {
    const FileIdentity now = file_identity(path_);
    if (now.same_file(host_identity_)) {
        host_told_ = false;
        return;
    }
    if (host_told_ && host_refused_ == now) return;
    host_told_ = true;
    host_refused_ = now;
    host_log(fmt::format(
        "{}: {} UNDER THE RUNNING HOST: the host goes on with the file it opened, which takes no "
        "more writes (accounts, charges); restart the host to use the file now there",
        path_.string(), now.exists ? "REPLACED ON DISK" : "REMOVED OR MOVED AWAY"));
}

void Database::follow_replacement(const std::string &key, Attachment &a) {
    const FileIdentity now = file_identity(key);
    if (now.same_file(a.identity)) {
        a.gone_told = false;
        a.refused = {};
        return;
    }
    const std::string label = std::filesystem::path(key).filename().string();
    if (!now.exists) {
        if (!a.gone_told)
            host_log(fmt::format(
                "{}: REMOVED OR MOVED AWAY under the running host: the host goes on with the file it "
                "opened, which takes no more writes, until a record file of the same layout is put "
                "back as {}",
                label, key));
        a.gone_told = true;
        return;
    }
    if (a.refused == now) return;  // said so; looked at again once it changes
    const Verdict verdict = look_at_replacement(db_, a.schema, key);
    if (verdict.kind == Verdict::Kind::busy) return;  // being written: the next look
    if (verdict.kind == Verdict::Kind::refused) {
        a.refused = now;
        host_log(fmt::format(
            "{}: REPLACED ON DISK BY A FILE THE HOST CANNOT USE ({}): the host goes on with the file "
            "it opened, which takes no more writes; put a sound copy in its place, or restart the "
            "host",
            label, verdict.reason));
        return;
    }

    // The old file goes and the new one comes in under the same schema:
    // the record files' statements are prepared again by SQLite at their next
    // use, and everything kept of the old file is dropped (its writes count
    // moves on, which every kept copy and read ahead is stamped with).
    if (detach_schema(a.schema) != SQLITE_OK) {
        host_log(fmt::format("{}: replaced on disk, but the file the host opened cannot be closed "
                             "now ({}); tried again at the next look",
                             label, sqlite3_errmsg(db_)));
        return;
    }
    try {
        attach_as(key, a.schema, label);
    } catch (const RecordError &e) {
        a.refused = now;
        host_log(fmt::format("{}; THE FILE IS NOT OPEN: put a sound copy in its place, or restart the host",
                             e.what()));
        return;
    }
    if (watch_) {
        watch_->remove(a.watch);
        a.watch = watch_->add(key);
    }
    a.identity = now;
    a.refused = {};
    a.gone_told = false;
    FileWrites &writes = file_writes_[a.schema];
    ++writes.writes;
    writes.unsettled = false;
    ++record_writes_;
    host_log(fmt::format("{}: replaced on disk; the host now uses the file put in its place", label));
}

}  // namespace bbshost
