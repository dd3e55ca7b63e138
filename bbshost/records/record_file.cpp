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

unsigned data_version_of(sqlite3 *db, const std::string &schema) {
    unsigned version = 0;
    sqlite3_file_control(db, schema.c_str(), SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

// Resets a lookup's statement when the scope ends, unless the cache took it
// as the walk's cursor (held()).
class LookupUse {
public:
    explicit LookupUse(Statement &s) : s_(s) {}
    ~LookupUse() {
        if (!held_) s_.reset();
    }
    LookupUse(const LookupUse &) = delete;
    LookupUse &operator=(const LookupUse &) = delete;
    void held() { held_ = true; }

private:
    Statement &s_;
    bool held_ = false;
};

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
        cache_ = std::make_unique<RecordCache>(db_, schema_, name_, definition_);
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
    // Statements on the attached file go before the file is detached; the
    // cache first, which may hold a lookup's statement open.
    cache_.reset();
    keys_.clear();
    insert_.finalize();
    remove_.finalize();
    count_.finalize();
    data_version_.finalize();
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
        // Each lookup reads on past the record it finds, in the order of
        // (key, position), so that the walk's next step may step it on: the
        // first row is the answer (for Equal, when it has the value).
        auto find = [&](const char *where, const char *order) {
            return Statement(db,
                             fmt::format("SELECT position, data, {0} FROM {1} WHERE {0} {2} ?1 "
                                         "ORDER BY {0} {3}, position {3}",
                                         k, table, where, order),
                             name_);
        };
        s.equal = find(">=", "ASC");
        s.greater = find(">", "ASC");
        s.greater_or_equal = find(">=", "ASC");
        // The last key value at or below the one asked for, and of its
        // records the first stored (as for Equal): two seeks of the index.
        s.less_or_equal = Statement(
            db,
            fmt::format("SELECT position, data, {0} FROM {1} WHERE {0} >= (SELECT {0} FROM {1} "
                        "WHERE {0} <= ?1 ORDER BY {0} DESC LIMIT 1) ORDER BY {0}, position",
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
}

std::size_t RecordFile::index_of(const KeyStatements &statements) const {
    return static_cast<std::size_t>(&statements - keys_.data());
}

// Makes RECORD current as a statement's answer would.
void RecordFile::take(const CachedRecord &record, std::size_t key_index, void *buffer) {
    if (buffer) std::memcpy(buffer, record.data.data(), record.data.size());
    if (record.key.data() != walk_.key.data()) copy_bytes(walk_.key, record.key);
    walk_.current = static_cast<std::int32_t>(record.rowid);
    walk_.reference = static_cast<int>(key_index);
    walk_.rowid = record.rowid;
    walk_.positioned = true;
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
    const std::size_t key_index = index_of(s);
    CachedRecord kept;
    switch (cache_->find(walk_, key_index, operation, value, kept)) {
        case RecordCache::Answer::none: return false;
        case RecordCache::Answer::found: take(kept, key_index, buffer); return true;
        case RecordCache::Answer::ask_file: break;
    }
    cache_->drop_cursor();  // FIND may be the cursor
    LookupUse use(*find);
    find->bind_blob_held(1, cache_->bound_value(value));  // kept while the statement may be held
    if (!find->step()) return false;
    const std::string_view found_key = find->column_blob(2);
    if (operation == GetOperation::Equal && found_key != value) return false;
    const std::int64_t position = find->column_int(0);
    const std::string_view data = find->column_blob(1);
    if (data.size() != definition_.record_length)
        throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}", name_,
                                      position, data.size(), definition_.record_length));
    if (buffer) std::memcpy(buffer, data.data(), data.size());
    copy_bytes(walk_.key, found_key);
    walk_.current = static_cast<std::int32_t>(position);
    walk_.reference = static_cast<int>(key_index);
    walk_.rowid = position;
    walk_.positioned = true;
    if (cache_->found_by_lookup(walk_, *find, data)) use.held();
    return true;
}

bool RecordFile::next() {
    if (!walk_.positioned || walk_.reference < 0) return false;
    CachedRecord record;
    if (!cache_->next(walk_, record)) return false;
    take(record, static_cast<std::size_t>(walk_.reference), nullptr);
    return true;
}

bool RecordFile::get_at(void *buffer, std::int32_t position, std::int16_t key_number) {
    KeyStatements &k = statements_of(key_number);
    Statement &s = k.at;
    if (position <= 0) return false;
    const std::size_t key_index = index_of(k);
    CachedRecord kept;
    switch (cache_->at(walk_, key_index, position, kept)) {
        case RecordCache::Answer::none: return false;
        case RecordCache::Answer::found: take(kept, key_index, buffer); return true;
        case RecordCache::Answer::ask_file: break;
    }
    Statement::Use use(s);
    s.bind_int(1, position);
    if (!s.step()) return false;
    const std::string_view data = s.column_blob(0);
    if (data.size() != definition_.record_length)
        throw RecordError(fmt::format("{}: the record at position {} is {} bytes, not {}", name_,
                                      position, data.size(), definition_.record_length));
    walk_.key.assign(s.column_blob(1));
    if (buffer) std::memcpy(buffer, data.data(), data.size());
    walk_.current = position;
    walk_.reference = static_cast<int>(key_index);
    walk_.rowid = position;
    walk_.positioned = true;
    cache_->found_at(walk_, data);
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
        cache_->note_write();
        Statement::Use use(insert_);
        insert_.bind_blob_held(1, {static_cast<const char *>(record), definition_.record_length});
        for (std::size_t i = 0; i < encodings.size(); ++i)
            insert_.bind_blob_held(static_cast<int>(i + 2), encodings[i]);
        if (!insert_.step_unless_constraint()) return false;
        const std::int64_t position = sqlite3_last_insert_rowid(db_.handle());
        if (position <= 0 || position > std::numeric_limits<std::int32_t>::max())
            throw RecordError(fmt::format("{}: no record position left (position {})", name_,
                                          position));
        walk_.current = static_cast<std::int32_t>(position);
        if (RecordWriteObserver *observer = db_.record_observer())
            observer->record_written(*this, walk_.current, {},
                                     {static_cast<const char *>(record), definition_.record_length});
        if (walk_.reference >= 0) {
            walk_.key = encodings[static_cast<std::size_t>(walk_.reference)];
            walk_.rowid = position;
            walk_.positioned = true;
        }
        return true;
    } catch (const RecordError &e) {
        fail_write(e);
    }
}

bool RecordFile::remove() {
    if (walk_.current == 0) return false;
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
        if (const std::string *read = observer ? cache_->last_read(walk_.current) : nullptr) {
            old_record = *read;  // the last lookup or step read it, unchanged since
        } else if (observer) {
            Statement &read = keys_.front().at;
            Statement::Use use(read);
            read.bind_int(1, walk_.current);
            if (read.step()) old_record.assign(read.column_blob(0));
        }
        const RecordCache::Removal removal = cache_->before_removal(walk_);
        cache_->note_write();
        Statement::Use use(remove_);
        remove_.bind_int(1, walk_.current);
        remove_.step();
        const bool removed = sqlite3_changes(db_.handle()) > 0;
        const std::int32_t position = walk_.current;
        walk_.current = 0;
        cache_->after_removal(removal, removed);
        if (removed && observer) observer->record_written(*this, position, old_record, {});
        cache_->removal_told();
        return removed;
    } catch (const RecordError &e) {
        fail_write(e);
    }
}

std::int64_t RecordFile::count() {
    Statement::Use use(count_);
    return count_.step() ? count_.column_int(0) : 0;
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
    const Database::FileWrites &w = cache_->settled_writes(stamp.data_version);
    stamp.local_writes = w.writes;
    stamp.unsettled = w.unsettled;
    return stamp;
}

void RecordFile::fail_write(const RecordError &error) {
    db_.fail_routine();
    throw RecordError(error.what());
}

}  // namespace bbshost
