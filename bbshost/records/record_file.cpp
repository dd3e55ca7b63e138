// record_file.cpp - one keyed record file on SQLite (record_file.h): creating
// a file with its definition, opening and checking it, and the lookups,
// steps, inserts and removals over its keys.
#include "bbshost/records/record_file.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "bbshost/records/known_files.h"

namespace bbshost {
namespace {

constexpr int FORMAT_VERSION = 1;

// The column of key NUMBER in the records table, quoted.
std::string key_column(std::int16_t number) { return fmt::format("\"k{}\"", number); }

// Runs SQL on a connection of its own (the creation of a file). Throws
// RecordError "NAME: ...".
void run(sqlite3 *db, const std::string &sql, const std::string &name) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw RecordError(fmt::format("{}: cannot create the record file: {}", name, message));
    }
}

// The SQL that creates the tables of a record file with DEFINITION.
std::string creation_sql(const RecordDefinition &definition, std::string_view view_sql) {
    std::string sql =
        "PRAGMA journal_mode=DELETE;"
        "BEGIN;"
        "CREATE TABLE record_file(format INTEGER NOT NULL, record_length INTEGER NOT NULL);"
        "CREATE TABLE record_key(key_number INTEGER PRIMARY KEY, duplicates INTEGER NOT NULL);"
        "CREATE TABLE key_segment(key_number INTEGER NOT NULL, seq INTEGER NOT NULL,"
        " byte_offset INTEGER NOT NULL, byte_length INTEGER NOT NULL, kind TEXT NOT NULL,"
        " PRIMARY KEY(key_number, seq));";
    sql += fmt::format("INSERT INTO record_file VALUES({}, {});", FORMAT_VERSION,
                       definition.record_length);
    std::string columns;
    for (const auto &key : definition.keys) {
        sql += fmt::format("INSERT INTO record_key VALUES({}, {});", key.number,
                           key.duplicates ? 1 : 0);
        for (std::size_t i = 0; i < key.segments.size(); ++i) {
            const auto &s = key.segments[i];
            sql += fmt::format("INSERT INTO key_segment VALUES({}, {}, {}, {}, '{}');", key.number,
                               i, s.offset, s.length, segment_kind_name(s.kind));
        }
        columns += fmt::format(", {} BLOB NOT NULL", key_column(key.number));
    }
    sql += fmt::format(
        "CREATE TABLE records(position INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL{});",
        columns);
    for (const auto &key : definition.keys) {
        // An index ends with the rowid: its order is (key, position).
        sql += fmt::format("CREATE {}INDEX \"records_k{}\" ON records({});",
                           key.duplicates ? "" : "UNIQUE ", key.number, key_column(key.number));
    }
    if (!view_sql.empty()) sql += fmt::format("{};", view_sql);
    sql += "COMMIT;";
    return sql;
}

using FileWrites = Database::FileWrites;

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

std::vector<KeyDefinition> sorted_keys(std::vector<KeyDefinition> keys) {
    std::sort(keys.begin(), keys.end(),
              [](const KeyDefinition &a, const KeyDefinition &b) { return a.number < b.number; });
    return keys;
}

}  // namespace

bool to_get_operation(std::int16_t operation, GetOperation &out) {
    switch (static_cast<GetOperation>(operation)) {
        case GetOperation::Equal:
        case GetOperation::Greater:
        case GetOperation::GreaterOrEqual:
        case GetOperation::LessOrEqual:
            out = static_cast<GetOperation>(operation);
            return true;
    }
    return false;
}

void RecordFile::create(const std::filesystem::path &path, const RecordDefinition &definition,
                        std::string_view view_sql) {
    const std::string name = path.filename().string();
    definition.validate(name);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec)
        throw RecordError(fmt::format("{}: cannot create the record file {}: it exists already",
                                      name, path.string()));
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.string().c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    try {
        if (rc != SQLITE_OK)
            throw RecordError(fmt::format("{}: cannot create the record file {}: {}", name,
                                          path.string(),
                                          db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        run(db, creation_sql(definition, view_sql), name);
        if (sqlite3_close(db) != SQLITE_OK)
            throw RecordError(fmt::format("{}: cannot create the record file: {}", name,
                                          sqlite3_errmsg(db)));
    } catch (...) {
        sqlite3_close_v2(db);
        std::filesystem::remove(path, ec);
        throw;
    }
}

RecordFile::RecordFile(Database &db, const std::filesystem::path &path, std::uint16_t record_length)
    : db_(db), name_(path.filename().string()), serial_(db.next_opening()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw RecordError(fmt::format("{}: the record file {} does not exist; {}", name_,
                                      path.string(), INIT_HINT));
    if (db_.in_transaction())
        throw RecordError(fmt::format(
            "{}: cannot open the record file after the routine has written (inside a transaction)",
            name_));
    try {
        schema_ = db_.attach(path, name_);
    } catch (const RecordError &e) {
        throw RecordError(fmt::format("{}; {}", e.what(), INIT_HINT));
    }
    try {
        load_definition(path);
        if (definition_.record_length != record_length)
            throw RecordError(fmt::format(
                "{}: the record file holds records of {} bytes, not {}; {}", name_,
                definition_.record_length, record_length, INIT_HINT));
        if (const RecordDefinition *known = known_file_definition(name_)) {
            if (sorted_keys(known->keys) != sorted_keys(definition_.keys))
                throw RecordError(fmt::format(
                    "{}: the record file's keys are not those the host expects; {}", name_,
                    INIT_HINT));
        }
        prepare_statements();
    } catch (...) {
        release_statements();
        db_.detach(schema_);
        throw;
    }
}

RecordFile::~RecordFile() {
    release_statements();
    db_.detach(schema_);
}

void RecordFile::release_statements() noexcept {
    // Statements on the attached file go before the file is detached.
    keys_.clear();
    insert_.finalize();
    remove_.finalize();
    count_.finalize();
    data_version_.finalize();
    all_records_.finalize();
    page_count_.finalize();
    page_size_.finalize();
}

void RecordFile::load_definition(const std::filesystem::path &path) {
    sqlite3 *db = db_.handle();
    auto not_a_record_file = [&](const RecordError &e) {
        return RecordError(fmt::format("{}: {} is not a record file ({}); {}", name_, path.string(),
                                       e.what(), INIT_HINT));
    };
    try {
        Statement head(db, fmt::format("SELECT format, record_length FROM {}.record_file", schema_),
                       name_);
        if (!head.step()) throw RecordError("no definition");
        if (head.column_int(0) != FORMAT_VERSION)
            throw RecordError(fmt::format("format {} is not {}", head.column_int(0), FORMAT_VERSION));
        std::int64_t length = head.column_int(1);
        if (length < 1 || length > RecordDefinition::MAX_RECORD_LENGTH)
            throw RecordError(fmt::format("record length {}", length));
        definition_.record_length = static_cast<std::uint16_t>(length);

        Statement keys(db,
                       fmt::format("SELECT key_number, duplicates FROM {}.record_key ORDER BY "
                                   "key_number",
                                   schema_),
                       name_);
        while (keys.step()) {
            std::int64_t number = keys.column_int(0);
            if (number < 0 || number > RecordDefinition::MAX_KEY_NUMBER)
                throw RecordError(fmt::format("key number {}", number));
            definition_.keys.push_back({static_cast<std::int16_t>(number), {}, keys.column_int(1) != 0});
        }
        Statement segments(db,
                           fmt::format("SELECT key_number, byte_offset, byte_length, kind FROM "
                                       "{}.key_segment ORDER BY key_number, seq",
                                       schema_),
                           name_);
        while (segments.step()) {
            auto *key = const_cast<KeyDefinition *>(
                definition_.key(static_cast<std::int16_t>(segments.column_int(0))));
            std::int64_t offset = segments.column_int(1), length = segments.column_int(2);
            SegmentKind kind{};
            std::string_view kind_name = segments.column_blob(3);
            if (!key || offset < 0 || offset > 0xffff || length < 0 || length > 0xffff ||
                !parse_segment_kind(kind_name, kind))
                throw RecordError(fmt::format("bad segment of key {}", segments.column_int(0)));
            key->segments.push_back({static_cast<std::uint16_t>(offset),
                                     static_cast<std::uint16_t>(length), kind});
        }
    } catch (const RecordError &e) {
        throw not_a_record_file(e);
    }
    definition_.validate(name_);
}

void RecordFile::prepare_statements() {
    sqlite3 *db = db_.handle();
    const std::string table = schema_ + ".records";
    std::string columns, values = "?1";
    int n = 2;
    for (const auto &key : definition_.keys) {
        const std::string k = key_column(key.number);
        columns += ", " + k;
        values += fmt::format(", ?{}", n++);
        KeyStatements s;
        s.number = key.number;
        auto find = [&](const char *where, const char *order) {
            return Statement(db,
                             fmt::format("SELECT position, data, {0} FROM {1} WHERE {0} {2} ?1 "
                                         "ORDER BY {0} {3}, position {3} LIMIT 1",
                                         k, table, where, order),
                             name_);
        };
        s.equal = find("=", "ASC");
        s.greater = find(">", "ASC");
        s.greater_or_equal = find(">=", "ASC");
        // The last key value at or below the one asked for, and of its
        // records the first stored (as for Equal): two seeks of the index.
        s.less_or_equal = Statement(
            db,
            fmt::format("SELECT position, data, {0} FROM {1} WHERE {0} = (SELECT {0} FROM {1} "
                        "WHERE {0} <= ?1 ORDER BY {0} DESC LIMIT 1) ORDER BY {0}, position "
                        "LIMIT 1",
                        k, table),
            name_);
        // The records after (key, position): the next duplicates of the same
        // key, then those of greater keys, at most ?3 of them. Two seeks of
        // the index; a row-value comparison (k, position) > (?, ?) would seek
        // on k alone and then pass over every earlier duplicate.
        // The duplicates all have the key value bound, so it is not read back.
        s.next_equal = Statement(db,
                                 fmt::format("SELECT position, NULL, data FROM {1} WHERE {0} = ?1 "
                                             "AND position > ?2 ORDER BY {0}, position LIMIT ?3",
                                             k, table),
                                 name_);
        s.next_greater = Statement(db,
                                   fmt::format("SELECT position, {0}, data FROM {1} WHERE {0} > ?1 "
                                               "ORDER BY {0}, position LIMIT ?2",
                                               k, table),
                                   name_);
        s.at = Statement(db, fmt::format("SELECT data, {} FROM {} WHERE position = ?1", k, table),
                         name_);
        keys_.push_back(std::move(s));
    }
    insert_ = Statement(db, fmt::format("INSERT INTO {}(data{}) VALUES({})", table, columns, values),
                        name_);
    remove_ = Statement(db, fmt::format("DELETE FROM {} WHERE position = ?1", table), name_);
    count_ = Statement(db, fmt::format("SELECT count(*) FROM {}", table), name_);
    data_version_ = Statement(db, fmt::format("PRAGMA {}.data_version", schema_), name_);
    std::string key_columns;
    for (const auto &key : definition_.keys) key_columns += ", " + key_column(key.number);
    all_records_ = Statement(
        db, fmt::format("SELECT position, data{} FROM {} ORDER BY position", key_columns, table),
        name_);
    page_count_ = Statement(db, fmt::format("PRAGMA {}.page_count", schema_), name_);
    page_size_ = Statement(db, fmt::format("PRAGMA {}.page_size", schema_), name_);
}

std::size_t RecordFile::index_of(const KeyStatements &statements) const {
    return static_cast<std::size_t>(&statements - keys_.data());
}

// The copy in memory when it may answer now, loading it first when the
// routine may keep one and the file is small enough; null: ask SQLite.
const RecordMirror *RecordFile::kept() {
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

void RecordFile::keep_copy(const RecordMirror::Stamp &stamp) {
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
        if (row.data.size() != definition_.record_length) {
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

// Makes ROW, found on the key at KEY_INDEX, current as a statement's answer
// would, and copies it into BUFFER unless that is null; FIRST_OF_KEY as for
// keep_read.
void RecordFile::take_kept(const RecordMirror::Row &row, std::size_t key_index, void *buffer,
                           bool first_of_key) {
    if (buffer) std::memcpy(buffer, row.data.data(), row.data.size());
    at_key_ = row.keys[key_index];
    current_ = static_cast<std::int32_t>(row.position);
    reference_ = keys_[key_index].number;
    at_rowid_ = row.position;
    positioned_ = true;
    keep_read(row.data, first_of_key);
}

RecordFile::KeyStatements &RecordFile::statements_of(std::int16_t key_number) {
    for (auto &k : keys_)
        if (k.number == key_number) return k;
    throw RecordError(fmt::format("{}: the file has no key {}", name_, key_number));
}

bool RecordFile::get(void *buffer, const void *key, std::int16_t key_number,
                     GetOperation operation) {
    KeyStatements &s = statements_of(key_number);
    if (!key) throw RecordError(fmt::format("{}: lookup on key {} without a key value", name_, key_number));
    // The key is encoded (copied) before anything is written: it may lie
    // inside BUFFER.
    const std::string value = definition_.key(key_number)->encode_value(key);
    Statement *find = nullptr;
    switch (operation) {
        case GetOperation::Equal: find = &s.equal; break;
        case GetOperation::Greater: find = &s.greater; break;
        case GetOperation::GreaterOrEqual: find = &s.greater_or_equal; break;
        case GetOperation::LessOrEqual: find = &s.less_or_equal; break;
    }
    if (!find)
        throw RecordError(fmt::format("{}: unknown lookup operation {}", name_,
                                      static_cast<int>(operation)));
    if (operation == GetOperation::Equal && key_number == reference_ && after_removed_first(value))
        return take_after_removed(buffer, value);
    if (const RecordMirror *copy = kept()) {
        const RecordMirror::Row *row = copy->find(index_of(s), operation, value);
        if (!row) return false;
        take_kept(*row, index_of(s), buffer, true);
        return true;
    }
    Statement::Use use(*find);
    find->bind_blob_held(1, value);
    if (!find->step()) return false;
    const std::int64_t position = find->column_int(0);
    const std::string_view data = find->column_blob(1);
    if (data.size() != definition_.record_length)
        throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}", name_,
                                      position, data.size(), definition_.record_length));
    at_key_.assign(find->column_blob(2));
    if (buffer) std::memcpy(buffer, data.data(), data.size());
    current_ = static_cast<std::int32_t>(position);
    reference_ = key_number;
    at_rowid_ = position;
    positioned_ = true;
    keep_read(data, true);  // every operation finds the first stored of equal keys
    return true;
}

// True when the Equal lookup of VALUE on the key of reference follows the
// removal, in this routine and with nothing written since, of the first
// record of VALUE, where the walk still stands.
bool RecordFile::after_removed_first(const std::string &value) const {
    return removed_first_ && positioned_ && current_ == 0 && value == at_key_ && db_.in_routine() &&
           removed_routine_ == db_.routine_serial() && removed_writes_ == db_.record_writes();
}

// That lookup: no record of VALUE precedes the key position any more, so the
// first one is the record after it, if it has VALUE; found as next() would
// step to it, through the read ahead.
bool RecordFile::take_after_removed(void *buffer, const std::string &value) {
    if (!ahead_usable()) {
        if (ahead_ended_here()) return false;
        read_ahead();
        if (ahead_.empty()) return false;
    }
    const Ahead &a = ahead_[ahead_next_];
    if (a.key != value) return false;
    ++ahead_next_;
    at_rowid_ = a.rowid;
    current_ = static_cast<std::int32_t>(at_rowid_);
    if (buffer) std::memcpy(buffer, a.data.data(), a.data.size());
    keep_read(a.data, true);
    return true;
}

bool RecordFile::next() {
    if (!positioned_ || reference_ < 0) return false;
    if (const RecordMirror *copy = kept()) {
        const std::size_t key = index_of(statements_of(reference_));
        const RecordMirror::Row *row = copy->after(key, at_key_, at_rowid_);
        if (!row) return false;
        take_kept(*row, key, nullptr, false);
        return true;
    }
    if (!ahead_usable()) {
        if (ahead_ended_here()) return false;
        read_ahead();
        if (ahead_.empty()) return false;
    }
    const Ahead &a = ahead_[ahead_next_++];
    at_rowid_ = a.rowid;
    at_key_ = a.key;
    current_ = static_cast<std::int32_t>(at_rowid_);
    keep_read(a.data, false);
    return true;
}

bool RecordFile::ahead_still_true() {
    // Inside a transaction that holds the file no other connection can
    // change it, and SQLite's data version is that of the transaction's
    // view: the records read ahead stay true while it has not moved and this
    // process has not written the file. Outside one, nothing read is kept.
    sqlite3 *db = db_.handle();
    if (ahead_reference_ != reference_) return false;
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

bool RecordFile::ahead_usable() {
    if (ahead_next_ >= ahead_.size()) return false;
    // The walk must be where the last record handed out left it.
    const std::int64_t from_rowid = ahead_next_ == 0 ? ahead_from_rowid_ : ahead_[ahead_next_ - 1].rowid;
    const std::string &from_key = ahead_next_ == 0 ? ahead_from_key_ : ahead_[ahead_next_ - 1].key;
    if (at_rowid_ != from_rowid || at_key_ != from_key) return false;
    return ahead_still_true();
}

bool RecordFile::ahead_ended_here() {
    // The read ahead reached the end of the key, and the walk stands at its
    // last record: there is no next one.
    if (!ahead_at_end_ || ahead_next_ != ahead_.size() || ahead_.empty()) return false;
    const Ahead &last = ahead_.back();
    if (at_rowid_ != last.rowid || at_key_ != last.key) return false;
    return ahead_still_true();
}

void RecordFile::read_ahead() {
    sqlite3 *db = db_.handle();
    KeyStatements &k = statements_of(reference_);
    // A walk that goes on reads further ahead each time, up to a bound; a new
    // one starts small (a lookup followed by a step or two is common). With
    // no transaction holding the file, one record: nothing would be kept.
    const bool continues = !ahead_.empty() && ahead_next_ == ahead_.size() &&
                           at_rowid_ == ahead_.back().rowid && at_key_ == ahead_.back().key &&
                           ahead_reference_ == reference_;
    ahead_size_ = continues ? std::min<std::size_t>(ahead_size_ * 2, MAX_READ_AHEAD) : MIN_READ_AHEAD;
    // Records read after this process wrote the file in a transaction not
    // yet ended are not kept either: that transaction may still roll back.
    FileWrites &w = file_writes();
    settle(w, db, schema_, data_version_of(db, schema_));
    // Inside the routine's snapshot they are kept even after its own writes
    // (counted): they are trusted only while that snapshot lasts.
    const bool in_snapshot = db_.snapshot_id() != 0 && sqlite3_get_autocommit(db) == 0;
    const bool held =
        in_snapshot || (sqlite3_txn_state(db, schema_.c_str()) != SQLITE_TXN_NONE && !w.unsettled);
    const std::size_t wanted = held ? ahead_size_ : 1;

    ahead_.clear();
    ahead_next_ = 0;
    ahead_at_end_ = false;
    ahead_from_key_ = at_key_;
    ahead_from_rowid_ = at_rowid_;
    ahead_reference_ = reference_;
    // SAME_KEY: the rows are duplicates of the key position's value (the
    // statement does not read it back).
    auto take = [&](Statement &s, bool same_key) {
        while (ahead_.size() < wanted && s.step()) {
            const std::string_view data = s.column_blob(2);
            if (data.size() != definition_.record_length)
                throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}",
                                              name_, s.column_int(0), data.size(),
                                              definition_.record_length));
            ahead_.push_back({s.column_int(0), same_key ? at_key_ : std::string(s.column_blob(1)),
                              std::string(data)});
        }
    };
    {
        Statement::Use use(k.next_equal);
        k.next_equal.bind_blob_held(1, at_key_);
        k.next_equal.bind_int(2, at_rowid_);
        k.next_equal.bind_int(3, static_cast<std::int64_t>(wanted));
        take(k.next_equal, true);
    }
    if (ahead_.size() < wanted) {
        const std::string after = ahead_.empty() ? at_key_ : ahead_.back().key;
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

Database::FileWrites &RecordFile::file_writes() {
    // The database's entries stay where they are (none is ever removed), so
    // the one of this file is looked up once.
    if (!file_writes_) file_writes_ = &db_.file_writes(schema_);
    return *file_writes_;
}

void RecordFile::keep_read(std::string_view data, bool first_of_key) {
    read_data_.assign(data);
    read_first_of_key_ = first_of_key;
    read_rowid_ = at_rowid_;
    read_writes_ = db_.record_writes();
    read_routine_ = db_.in_routine() ? db_.routine_serial() : 0;
}

bool RecordFile::read_is_current(std::int64_t rowid) const {
    return rowid == read_rowid_ && read_writes_ == db_.record_writes() && read_routine_ != 0 &&
           db_.in_routine() && read_routine_ == db_.routine_serial() &&
           read_data_.size() == definition_.record_length;
}

bool RecordFile::get_at(void *buffer, std::int32_t position, std::int16_t key_number) {
    KeyStatements &k = statements_of(key_number);
    Statement &s = k.at;
    if (position <= 0) return false;
    // The record the last lookup or step reached, asked for on its key: read
    // then, unchanged since. The key position is that record's already.
    if (key_number == reference_ && positioned_ && at_rowid_ == position && read_is_current(position)) {
        if (buffer) std::memcpy(buffer, read_data_.data(), read_data_.size());
        current_ = position;
        return true;
    }
    if (const RecordMirror *copy = kept()) {
        const RecordMirror::Row *row = copy->at(position);
        if (!row) return false;
        take_kept(*row, index_of(k), buffer, false);
        return true;
    }
    Statement::Use use(s);
    s.bind_int(1, position);
    if (!s.step()) return false;
    const std::string_view data = s.column_blob(0);
    if (data.size() != definition_.record_length)
        throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}", name_,
                                      position, data.size(), definition_.record_length));
    at_key_.assign(s.column_blob(1));
    if (buffer) std::memcpy(buffer, data.data(), data.size());
    current_ = position;
    reference_ = key_number;
    at_rowid_ = position;
    positioned_ = true;
    keep_read(data, false);
    return true;
}

bool RecordFile::insert(const void *record) {
    if (!record) throw RecordError(fmt::format("{}: insert without a record", name_));
    if (db_.record_observer() && !db_.in_routine()) {
        // Outside any routine the write and what its observer writes commit
        // as one transaction of their own.
        RoutineTransaction own(db_);
        const bool inserted = insert(record);
        own.commit();
        return inserted;
    }
    std::vector<std::string> encodings;
    for (const auto &key : definition_.keys) encodings.push_back(key.encode_record(record));
    try {
        db_.will_write();
        note_write();
        Statement::Use use(insert_);
        insert_.bind_blob_held(1, {static_cast<const char *>(record), definition_.record_length});
        for (std::size_t i = 0; i < encodings.size(); ++i)
            insert_.bind_blob_held(static_cast<int>(i + 2), encodings[i]);
        if (!insert_.step_unless_constraint()) return false;
        const std::int64_t position = sqlite3_last_insert_rowid(db_.handle());
        if (position <= 0 || position > std::numeric_limits<std::int32_t>::max())
            throw RecordError(fmt::format("{}: no record position left (position {})", name_,
                                          position));
        current_ = static_cast<std::int32_t>(position);
        if (RecordWriteObserver *observer = db_.record_observer())
            observer->record_written(*this, current_, {},
                                     {static_cast<const char *>(record), definition_.record_length});
        if (reference_ >= 0) {
            for (std::size_t i = 0; i < definition_.keys.size(); ++i)
                if (definition_.keys[i].number == reference_) at_key_ = encodings[i];
            at_rowid_ = position;
            positioned_ = true;
        }
        return true;
    } catch (const RecordError &e) {
        fail_write(e);
    }
}

bool RecordFile::remove() {
    if (current_ == 0) return false;
    RecordWriteObserver *observer = db_.record_observer();
    if (observer && !db_.in_routine()) {
        RoutineTransaction own(db_);  // as in insert()
        const bool removed = remove();
        own.commit();
        return removed;
    }
    try {
        db_.will_write();
        // The observer is told what the removal takes away.
        std::string old_record;
        if (observer && read_is_current(current_)) {
            old_record = read_data_;  // the last lookup or step read it, unchanged since
        } else if (observer) {
            Statement &read = keys_.front().at;
            Statement::Use use(read);
            read.bind_int(1, current_);
            if (read.step()) old_record.assign(read.column_blob(0));
        }
        // Records read ahead of the walk's position stay true when the
        // record removed is the one the walk stands at: carried past the
        // write. When a lookup of this routine found it, the first of its
        // key, the next lookup of that key can step on from here.
        const bool ahead_carried = at_rowid_ == current_ && (ahead_usable() || ahead_ended_here());
        const bool first_of_key = at_rowid_ == current_ && read_is_current(current_) && read_first_of_key_;
        note_write();
        Statement::Use use(remove_);
        remove_.bind_int(1, current_);
        remove_.step();
        const bool removed = sqlite3_changes(db_.handle()) > 0;
        const std::int32_t position = current_;
        current_ = 0;
        removed_first_ = removed && first_of_key;
        if (ahead_carried) ahead_writes_ = file_writes().writes;
        if (removed && observer) observer->record_written(*this, position, old_record, {});
        removed_writes_ = db_.record_writes();
        removed_routine_ = db_.routine_serial();
        return removed;
    } catch (const RecordError &e) {
        fail_write(e);
    }
}

std::int64_t RecordFile::count() {
    Statement::Use use(count_);
    return count_.step() ? count_.column_int(0) : 0;
}

void RecordFile::note_write() {
    db_.note_record_write();
    FileWrites &w = file_writes();
    ++w.writes;
    if (sqlite3_get_autocommit(db_.handle()) == 0) {
        w.unsettled = true;
        w.version_at_write = data_version_of(db_.handle(), schema_);
    }
}

RecordFile::ChangeStamp RecordFile::change_stamp() {
    sqlite3 *db = db_.handle();
    if (sqlite3_txn_state(db, schema_.c_str()) == SQLITE_TXN_NONE) {
        // No transaction holds the file: SQLite's data version is as of the
        // last read. One read brings it up to date (another process may have
        // committed since).
        Statement::Use use(data_version_);
        data_version_.step();
    }
    ChangeStamp stamp;
    stamp.file = serial_;
    stamp.data_version = data_version_of(db, schema_);
    FileWrites &w = file_writes();
    settle(w, db, schema_, stamp.data_version);
    stamp.local_writes = w.writes;
    stamp.unsettled = w.unsettled;
    return stamp;
}

void RecordFile::fail_write(const RecordError &error) {
    db_.fail_routine();
    throw RecordError(error.what());
}

}  // namespace bbshost
