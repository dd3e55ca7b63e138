// record_cache.cpp - what an opening of a record file keeps of its records
// (record_cache.h): the copy in memory, the last read, the removed-first
// lookup, the lookup cursor and the read ahead, with the rules of when each
// may still answer.
#include "bbshost/records/record_cache.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "bbshost/records/record_file.h"

namespace bbshost {
namespace {

using FileWrites = Database::FileWrites;

std::string key_column(std::int16_t number) { return fmt::format("\"k{}\"", number); }

unsigned data_version_of(sqlite3 *db, const std::string &schema) {
    unsigned version = 0;
    sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

// Clears W.unsettled once the transaction of those writes is seen to have
// ended: no transaction is open, none holds the file, or the data version
// moved on (a commit; while the writes' transaction lasts, no other
// connection can commit to the file).
void settle(FileWrites &w, sqlite3 *db, const std::string &schema, unsigned version) {
    if (w.unsettled && (sqlite3_get_autocommit(db) != 0 ||
                        sqlite3_txn_state(db, schema.c_str()) == SQLITE_TXN_NONE ||
                        version != w.version_at_write))
        w.unsettled = false;
}

}  // namespace

RecordCache::RecordCache(Database &db, const std::string &schema, const std::string &name,
                         const RecordDefinition &definition)
    : db_(db), schema_(schema), name_(name), record_length_(definition.record_length) {
    sqlite3 *handle = db_.handle();
    const std::string table = schema_ + ".records";
    for (const auto &key : definition.keys) {
        const std::string k = key_column(key.number);
        KeyStatements s;
        // The records after (key, position): the next duplicates of the same
        // key, then those of greater keys, at most ?3 of them. Two seeks of
        // the index; a row-value comparison (k, position) > (?, ?) would seek
        // on k alone and then pass over every earlier duplicate.
        // The duplicates all have the key value bound, so it is not read back.
        s.next_equal = Statement(handle,
                                 fmt::format("SELECT position, NULL, data FROM {1} WHERE {0} = ?1 "
                                             "AND position > ?2 ORDER BY {0}, position LIMIT ?3",
                                             k, table),
                                 name_);
        s.next_greater = Statement(handle,
                                   fmt::format("SELECT position, {0}, data FROM {1} WHERE {0} > ?1 "
                                               "ORDER BY {0}, position LIMIT ?2",
                                               k, table),
                                   name_);
        keys_.push_back(std::move(s));
    }
    std::string key_columns;
    for (const auto &key : definition.keys) key_columns += ", " + key_column(key.number);
    all_records_ = Statement(
        handle, fmt::format("SELECT position, data{} FROM {} ORDER BY position", key_columns, table),
        name_);
    page_count_ = Statement(handle, fmt::format("PRAGMA {}.page_count", schema_), name_);
    page_size_ = Statement(handle, fmt::format("PRAGMA {}.page_size", schema_), name_);
}

RecordCache::~RecordCache() { drop_cursor(); }

// ---- the copy in memory

// The copy in memory when it may answer now, loading it first when the
// routine may keep one and the file is small enough; null: ask SQLite.
const RecordMirror *RecordCache::kept() {
    if (!db_.may_read_kept()) return nullptr;
    RecordMirror::Stamp stamp{db_.file_generation(schema_), file_writes().writes};
    if (stamp.generation == ChangeWatch::UNWATCHED) return nullptr;
    if (mirror_.holds(stamp)) return &mirror_;
    if (mirror_.refused(stamp)) return nullptr;
    // A copy is made only of a file that a later routine finds as an
    // earlier one left it: one that every routine changes (a form saved
    // again and again) is never read whole for nothing.
    if (!(unchanged_since_.stamp == stamp && unchanged_since_.routine != db_.routine_serial())) {
        unchanged_since_ = {stamp, db_.routine_serial()};
        return nullptr;
    }
    // Loading needs the routine's snapshot (taken now when it waits for its
    // first statement; that drains the watch again).
    db_.use_connection();
    if (!db_.has_snapshot() || !db_.may_read_kept()) return nullptr;
    stamp.generation = db_.file_generation(schema_);
    if (stamp.generation == ChangeWatch::UNWATCHED) return nullptr;
    keep_copy(stamp);
    return mirror_.holds(stamp) ? &mirror_ : nullptr;
}

void RecordCache::keep_copy(const RecordMirror::Stamp &stamp) {
    std::int64_t bytes = 0;
    {
        Statement::Use count(page_count_), size(page_size_);
        if (page_count_.step() && page_size_.step())
            bytes = page_count_.column_int(0) * page_size_.column_int(0);
    }
    if (bytes <= 0 || bytes > RecordMirror::MAX_BYTES) {
        mirror_.refuse(stamp);
        return;
    }
    mirror_.start(keys_.size());
    Statement::Use use(all_records_);
    while (all_records_.step()) {
        RecordMirror::Row row;
        row.position = all_records_.column_int(0);
        row.data.assign(all_records_.column_blob(1));
        if (row.data.size() != record_length_) {
            // Left to the statements, which report it.
            mirror_.refuse(stamp);
            return;
        }
        for (std::size_t k = 0; k < keys_.size(); ++k)
            row.keys.emplace_back(all_records_.column_blob(static_cast<int>(k + 2)));
        mirror_.add(std::move(row));
    }
    mirror_.finish(stamp);
}

// ROW, found on the key at KEY_INDEX, as the answer a statement would give;
// FIRST_OF_KEY as for keep_read.
CachedRecord RecordCache::from_kept(const RecordMirror::Row &row, std::size_t key_index,
                                    bool first_of_key) {
    keep_read(row.position, row.data, first_of_key);
    return {row.position, row.keys[key_index], row.data};
}

// ---- asked by the record file

RecordCache::Answer RecordCache::find(const RecordWalk &walk, std::size_t key_index,
                                      GetOperation operation, const std::string &value,
                                      CachedRecord &out) {
    if (operation == GetOperation::Equal && walk.reference == static_cast<int>(key_index) &&
        after_removed_first(walk, value))
        return take_after_removed(walk, value, out);
    if (const RecordMirror *copy = kept()) {
        const RecordMirror::Row *row = copy->find(key_index, operation, value);
        if (!row) return Answer::none;
        out = from_kept(*row, key_index, true);  // every operation finds the first of equal keys
        return Answer::found;
    }
    return Answer::ask_file;
}

bool RecordCache::next(const RecordWalk &walk, CachedRecord &out) {
    const auto key_index = static_cast<std::size_t>(walk.reference);
    // The cursor first: where it may answer, the copy would answer the same.
    if (cursor_usable(walk)) return step_cursor(out);
    if (const RecordMirror *copy = kept()) {
        const RecordMirror::Row *row = copy->after(key_index, walk.key, walk.rowid);
        if (!row) return false;
        out = from_kept(*row, key_index, false);
        return true;
    }
    if (!ahead_usable(walk)) {
        if (ahead_ended_here(walk)) return false;
        read_ahead(walk);
        if (ahead_.empty()) return false;
    }
    out = take_ahead(false);
    return true;
}

RecordCache::Answer RecordCache::at(const RecordWalk &walk, std::size_t key_index,
                                    std::int64_t position, CachedRecord &out) {
    // The record the last lookup or step reached, asked for on its key: read
    // then, unchanged since. The key position is that record's already.
    if (walk.reference == static_cast<int>(key_index) && walk.positioned && walk.rowid == position &&
        read_is_current(position)) {
        out = {position, walk.key, read_data_};
        return Answer::found;
    }
    if (const RecordMirror *copy = kept()) {
        const RecordMirror::Row *row = copy->at(position);
        if (!row) return Answer::none;
        out = from_kept(*row, key_index, false);
        return Answer::found;
    }
    return Answer::ask_file;
}

bool RecordCache::found_by_lookup(const RecordWalk &walk, Statement &lookup, std::string_view data) {
    keep_read(walk.rowid, data, true);  // every operation finds the first stored of equal keys
    if (cursor_.statement != &lookup) drop_cursor();  // the caller let go of LOOKUP before its use
    cursor_valid_ = false;
    if (!in_snapshot()) return false;
    db_.hold_open(lookup);  // first: should it throw, nothing is held
    cursor_.statement = &lookup;
    cursor_.ended = false;
    cursor_.index = static_cast<std::size_t>(walk.reference);
    cursor_.rowid = walk.rowid;
    cursor_.snapshot = db_.snapshot_id();
    cursor_.writes = file_writes().writes;
    cursor_valid_ = true;
    return true;
}

std::string_view RecordCache::bound_value(std::string_view value) {
    cursor_value_.assign(value);
    return cursor_value_;
}

void RecordCache::found_at(const RecordWalk &walk, std::string_view data) {
    keep_read(walk.rowid, data, false);
}

void RecordCache::drop_cursor() noexcept {
    if (cursor_.statement) db_.let_go(*cursor_.statement);
    cursor_.statement = nullptr;
    cursor_valid_ = false;
}

const std::string *RecordCache::last_read(std::int64_t position) const {
    return read_is_current(position) ? &read_data_ : nullptr;
}

RecordCache::Removal RecordCache::before_removal(const RecordWalk &walk) {
    // Records read ahead of the walk's position stay true when the record
    // removed is the one the walk stands at: carried past the write. When a
    // lookup of this routine found it, the first of its key, the next
    // lookup of that key can step on from here.
    Removal r;
    const bool here = walk.rowid == walk.current;
    r.ahead_carried = here && (ahead_usable(walk) || ahead_ended_here(walk));
    r.first_of_key = here && read_is_current(walk.current) && read_first_of_key_;
    return r;
}

void RecordCache::after_removal(const Removal &removal, bool removed) {
    removed_first_ = removed && removal.first_of_key;
    if (removal.ahead_carried) ahead_writes_ = file_writes().writes;
}

void RecordCache::removal_told() {
    removed_writes_ = db_.record_writes();
    removed_routine_ = db_.routine_serial();
}

void RecordCache::note_write() {
    // A statement left open sees the table change under it in no defined
    // way: the cursor goes.
    drop_cursor();
    db_.note_record_write();
    FileWrites &w = file_writes();
    ++w.writes;
    sqlite3 *db = db_.handle();
    if (sqlite3_get_autocommit(db) == 0) {
        w.unsettled = true;
        w.version_at_write = data_version_of(db, schema_);
    }
}

const Database::FileWrites &RecordCache::settled_writes(unsigned version) {
    FileWrites &w = file_writes();
    settle(w, db_.handle(), schema_, version);
    return w;
}

Database::FileWrites &RecordCache::file_writes() {
    // The database's entries stay where they are (none is ever removed), so
    // the one of this file is looked up once.
    if (!file_writes_) file_writes_ = &db_.file_writes(schema_);
    return *file_writes_;
}

// ---- last read and removed first

void RecordCache::keep_read(std::int64_t rowid, std::string_view data, bool first_of_key) {
    copy_bytes(read_data_, data);
    read_first_of_key_ = first_of_key;
    read_rowid_ = rowid;
    read_writes_ = db_.record_writes();
    read_routine_ = db_.in_routine() ? db_.routine_serial() : 0;
}

bool RecordCache::read_is_current(std::int64_t rowid) const {
    return rowid == read_rowid_ && read_writes_ == db_.record_writes() && read_routine_ != 0 &&
           db_.in_routine() && read_routine_ == db_.routine_serial() &&
           read_data_.size() == record_length_;
}

// True when the Equal lookup of VALUE on the key of reference follows the
// removal, in this routine and with nothing written since, of the first
// record of VALUE, where the walk still stands.
bool RecordCache::after_removed_first(const RecordWalk &walk, const std::string &value) const {
    return removed_first_ && walk.positioned && walk.current == 0 && value == walk.key &&
           db_.in_routine() && removed_routine_ == db_.routine_serial() &&
           removed_writes_ == db_.record_writes();
}

// That lookup: no record of VALUE precedes the key position any more, so the
// first one is the record after it, if it has VALUE; found as next() would
// step to it, through the read ahead.
RecordCache::Answer RecordCache::take_after_removed(const RecordWalk &walk, const std::string &value,
                                                    CachedRecord &out) {
    if (!ahead_usable(walk)) {
        if (ahead_ended_here(walk)) return Answer::none;
        read_ahead(walk);
        if (ahead_.empty()) return Answer::none;
    }
    if (ahead_[ahead_next_].key != value) return Answer::none;
    out = take_ahead(true);
    return Answer::found;
}

// ---- lookup cursor

bool RecordCache::in_snapshot() {
    return db_.snapshot_id() != 0 && sqlite3_get_autocommit(db_.handle()) == 0;
}

bool RecordCache::cursor_usable(const RecordWalk &walk) {
    // Inside the snapshot it was read in (the database resets it before
    // that ends), with the file unwritten since, and the walk where the
    // cursor's last row left it: on that record, in the order of that key.
    return cursor_valid_ && cursor_.index == static_cast<std::size_t>(walk.reference) &&
           cursor_.rowid == walk.rowid &&
           cursor_.snapshot == db_.snapshot_id() && cursor_.writes == file_writes().writes &&
           in_snapshot();
}

bool RecordCache::step_cursor(CachedRecord &out) {
    if (cursor_.ended) return false;
    Statement &s = *cursor_.statement;
    if (!s.step()) {
        // The end of the key: said again without a statement while the
        // walk stays here.
        db_.let_go(s);
        cursor_.statement = nullptr;
        cursor_.ended = true;
        return false;
    }
    const std::int64_t rowid = s.column_int(0);
    const std::string_view data = s.column_blob(1);
    if (data.size() != record_length_) {
        const std::size_t size = data.size();
        drop_cursor();
        throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}", name_,
                                      rowid, size, record_length_));
    }
    cursor_.rowid = rowid;
    keep_read(rowid, data, false);
    out = {rowid, s.column_blob(2), read_data_};
    return true;
}

// ---- read ahead

bool RecordCache::ahead_still_true(const RecordWalk &walk) {
    // Inside a transaction that holds the file no other connection can
    // change it, and SQLite's data version is that of the transaction's
    // view: the records read ahead stay true while it has not moved and this
    // process has not written the file. Outside one, nothing read is kept.
    sqlite3 *db = db_.handle();
    if (ahead_reference_ != walk.reference) return false;
    if (file_writes().writes != ahead_writes_) return false;
    // Read in the routine's snapshot, which is still open: it holds every
    // file, so nothing of another connection can have changed them. (Should
    // SQLite end the transaction itself after an error, autocommit is back.)
    if (ahead_snapshot_ != 0 && db_.snapshot_id() == ahead_snapshot_ &&
        sqlite3_get_autocommit(db) == 0)
        return true;
    // Read after this process wrote the file, in a snapshot now gone: that
    // transaction may have been rolled back.
    if (ahead_in_snapshot_only_) return false;
    if (sqlite3_txn_state(db, schema_.c_str()) == SQLITE_TXN_NONE) return false;
    return data_version_of(db, schema_) == ahead_version_;
}

bool RecordCache::ahead_usable(const RecordWalk &walk) {
    if (ahead_next_ >= ahead_.size()) return false;
    // The walk must be where the last record handed out left it.
    const std::int64_t from_rowid = ahead_next_ == 0 ? ahead_from_rowid_ : ahead_[ahead_next_ - 1].rowid;
    const std::string &from_key = ahead_next_ == 0 ? ahead_from_key_ : ahead_[ahead_next_ - 1].key;
    if (walk.rowid != from_rowid || walk.key != from_key) return false;
    return ahead_still_true(walk);
}

bool RecordCache::ahead_ended_here(const RecordWalk &walk) {
    // The read ahead reached the end of the key, and the walk stands at its
    // last record: there is no next one.
    if (!ahead_at_end_ || ahead_next_ != ahead_.size() || ahead_.empty()) return false;
    const Ahead &last = ahead_.back();
    if (walk.rowid != last.rowid || walk.key != last.key) return false;
    return ahead_still_true(walk);
}

CachedRecord RecordCache::take_ahead(bool first_of_key) {
    const Ahead &a = ahead_[ahead_next_++];
    keep_read(a.rowid, a.data, first_of_key);
    return {a.rowid, a.key, read_data_};
}

void RecordCache::read_ahead(const RecordWalk &walk) {
    sqlite3 *db = db_.handle();
    KeyStatements &k = keys_[static_cast<std::size_t>(walk.reference)];
    // A walk that goes on reads further ahead each time, up to a bound; a new
    // one starts small (a lookup followed by a step or two is common). With
    // no transaction holding the file, one record: nothing would be kept.
    const bool continues = !ahead_.empty() && ahead_next_ == ahead_.size() &&
                           walk.rowid == ahead_.back().rowid && walk.key == ahead_.back().key &&
                           ahead_reference_ == walk.reference;
    ahead_size_ = continues ? std::min<std::size_t>(ahead_size_ * 2, MAX_READ_AHEAD) : MIN_READ_AHEAD;
    // Records read after this process wrote the file in a transaction not
    // yet ended are not kept either: that transaction may still roll back.
    FileWrites &w = file_writes();
    settle(w, db, schema_, data_version_of(db, schema_));
    // Inside the routine's snapshot they are kept even after its own writes
    // (counted): they are trusted only while that snapshot lasts.
    const bool snapshot = in_snapshot();
    const bool held =
        snapshot || (sqlite3_txn_state(db, schema_.c_str()) != SQLITE_TXN_NONE && !w.unsettled);
    const std::size_t wanted = held ? ahead_size_ : 1;

    ahead_.clear();
    ahead_next_ = 0;
    ahead_at_end_ = false;
    ahead_from_key_ = walk.key;
    ahead_from_rowid_ = walk.rowid;
    ahead_reference_ = walk.reference;
    // SAME_KEY: the rows are duplicates of the key position's value (the
    // statement does not read it back).
    auto take = [&](Statement &s, bool same_key) {
        while (ahead_.size() < wanted && s.step()) {
            const std::string_view data = s.column_blob(2);
            if (data.size() != record_length_)
                throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}",
                                              name_, s.column_int(0), data.size(), record_length_));
            ahead_.push_back({s.column_int(0), same_key ? walk.key : std::string(s.column_blob(1)),
                              std::string(data)});
        }
    };
    {
        Statement::Use use(k.next_equal);
        k.next_equal.bind_blob_held(1, walk.key);
        k.next_equal.bind_int(2, walk.rowid);
        k.next_equal.bind_int(3, static_cast<std::int64_t>(wanted));
        take(k.next_equal, true);
    }
    if (ahead_.size() < wanted) {
        const std::string after = ahead_.empty() ? walk.key : ahead_.back().key;
        Statement::Use use(k.next_greater);
        k.next_greater.bind_blob_held(1, after);
        k.next_greater.bind_int(2, static_cast<std::int64_t>(wanted - ahead_.size()));
        take(k.next_greater, false);
        ahead_at_end_ = ahead_.size() < wanted;
    }
    // The view these records were read in (the statements above began the
    // file's transaction view if none was open).
    ahead_version_ = data_version_of(db, schema_);
    ahead_writes_ = w.writes;
    ahead_snapshot_ = held ? db_.snapshot_id() : 0;
    ahead_in_snapshot_only_ = w.unsettled;
    if (!held) ahead_reference_ = -1;  // read outside a transaction: never reused
}

}  // namespace bbshost
