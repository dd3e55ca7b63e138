// record_file.h - one keyed record file on SQLite: the C++ face of the
// record-file service, for host code and for the module's C binding.
//
// On disk a record file is an SQLite database of its own:
//
//   TABLE         COLUMNS                          CONTENT
//   record_file   format, record_length            one row: format 1, the length
//   record_key    key_number, duplicates           one row per key
//   key_segment   key_number, seq, byte_offset,    one row per segment, seq from 0
//                 byte_length, kind ('int16'|'text')
//   records       rowid, data, k<N> per key N      rowid = position (AUTOINCREMENT,
//                                                  never reused); data = the record;
//                                                  k<N> = encoding of key N
//
// with an index on k<N> per key (UNIQUE where the key admits no duplicates);
// an SQLite index ends with the rowid, so the index order is (k<N>, rowid):
// key order, then insertion order. A file whose layout is known also holds
// a view of its records by field (record_view.h).
//
// State per open file (this object; what is kept of the records besides is
// the cache's, record_cache.h):
//   current    the rowid of the current record, 0 when there is none
//   reference  the key of reference: the key whose order next() follows
//   at         the key position, (encoding, rowid) in the order of the key of
//              reference; valid after any successful get/get_at/insert and
//              kept after remove(), so that next() steps on to the record
//              that followed the removed one
// A lookup that finds nothing changes none of these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/database.h"
#include "bbshost/records/record_definition.h"
#include "bbshost/records/record_cache.h"
#include "bbshost/records/statement.h"

namespace bbshost {

// get() operations, by the numbers modules pass.
enum class GetOperation : std::int16_t {
    Equal = 5,           // the first record whose key equals the value
    Greater = 8,         // the first record whose key is greater
    GreaterOrEqual = 9,  // the first record whose key is greater or equal
    LessOrEqual = 11,    // of the greatest key less or equal, the first record (as Equal)
};
// OPERATION as a GetOperation; false for any other number.
bool to_get_operation(std::int16_t operation, GetOperation &out);

class RecordFile {
public:
    // Creates the record file PATH with DEFINITION and no records; VIEW_SQL,
    // when given, is run in the same transaction (the file's view,
    // record_view.h). Throws RecordError naming the file when it exists
    // already, the definition is invalid, or SQLite fails (a half-made file
    // is removed).
    static void create(const std::filesystem::path &path, const RecordDefinition &definition,
                       std::string_view view_sql = {});

    // Opens the record file PATH on DB (attached to its connection). Checks
    // that it exists, that its stored definition is valid, has the record
    // length RECORD_LENGTH and, for a known file name (known_files.h), the
    // known keys. Throws RecordError naming the file otherwise; for a missing
    // or mismatched file the message says to create the data folder with
    // `bbshost init DIR`.
    RecordFile(Database &db, const std::filesystem::path &path, std::uint16_t record_length);
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    const std::string &name() const { return name_; }  // the file name, for messages
    Database &database() const { return db_; }
    // The schema the file is attached as on database() ("rf1", ...).
    const std::string &schema() const { return schema_; }
    const RecordDefinition &definition() const { return definition_; }
    std::uint16_t record_length() const { return definition_.record_length; }

    // Finds a record by KEY (the key value, definition().key(KEY_NUMBER)->
    // value_length() bytes) on key KEY_NUMBER with OPERATION. KEY is read in
    // full before BUFFER is written, so it may lie inside BUFFER.
    // Found: copies the record into BUFFER (record_length() bytes) unless it is
    // null, makes it current and KEY_NUMBER the key of reference; true.
    // Not found: false, nothing changed. Throws RecordError for a key number
    // the file does not have, or when SQLite fails.
    bool get(void *buffer, const void *key, std::int16_t key_number, GetOperation operation);

    // Makes the record after the key position, in the order of the key of
    // reference, current; true. False when there is none or no key position
    // was ever set (nothing changed). Throws RecordError when SQLite fails.
    bool next();

    // The position (rowid) of the current record; 0 when there is none.
    std::int32_t position() const { return walk_.current; }

    // Reads the record at POSITION into BUFFER (unless null), makes it current
    // and KEY_NUMBER the key of reference; true. False when no record is
    // there (nothing changed). Throws RecordError for an unknown key number or
    // when SQLite fails.
    bool get_at(void *buffer, std::int32_t position, std::int16_t key_number);

    // Adds RECORD (record_length() bytes) and makes it current (the key
    // position moves to it, in the order of the key of reference); true.
    // False when a key that admits no duplicates already holds one of its
    // values: nothing is written and nothing changes. Throws RecordError when
    // SQLite fails (the routine's transaction is then rolled back).
    bool insert(const void *record);

    // Removes the current record; true. The key position stays. False when
    // there is no current record. Throws RecordError when SQLite fails.
    bool remove();

    // Number of records (for tests and tools).
    std::int64_t count();

    // What a reader that keeps records of this file in memory compares to
    // know whether it may still use them: equal stamps mean no change was
    // committed to the file meanwhile, by this connection or any other
    // (process), and none was written through any RecordFile of this
    // connection.
    // Cheap inside a transaction that holds the file (a read of SQLite's data
    // version); outside one it first looks at the file (one read
    // transaction), so a change another process committed is seen at once.
    // `unsettled` is true while this process has written the file in a
    // transaction it has not been seen to end: such a stamp may not be
    // trusted (the writes may yet be rolled back), and nothing should be kept.
    struct ChangeStamp {
        std::uint64_t file = 0;  // this opening, never the same for another of the connection
        std::uint32_t data_version = 0;
        std::uint64_t local_writes = 0;
        bool unsettled = false;
        bool operator==(const ChangeStamp &) const = default;
    };
    ChangeStamp change_stamp();

private:
    struct KeyStatements {
        std::int16_t number = 0;
        // The lookups; each reads on past its row (no LIMIT), so that the
        // cache may hold it open as the walk's cursor (record_cache.h).
        Statement equal, greater, greater_or_equal, less_or_equal;
        Statement at;  // the key's encoding of one record, by rowid
    };

    void load_definition(const std::filesystem::path &path);
    void prepare_statements();
    void release_statements() noexcept;
    KeyStatements &statements_of(std::int16_t key_number);
    std::size_t index_of(const KeyStatements &statements) const;
    // Makes RECORD, found on the key at KEY_INDEX, current (the walk moves
    // to it) and copies it into BUFFER unless that is null.
    void take(const CachedRecord &record, std::size_t key_index, void *buffer);
    [[noreturn]] void fail_write(const RecordError &error);

    Database &db_;
    std::string name_;
    std::string schema_;
    RecordDefinition definition_;
    std::vector<KeyStatements> keys_;  // in definition order
    Statement insert_, remove_, count_, data_version_;

    std::uint64_t serial_ = 0;  // this opening, for change_stamp
    RecordWalk walk_;           // current record, key of reference, key position
    // What is kept of the records between calls; made once the file is
    // attached and checked, gone before its statements are.
    std::unique_ptr<RecordCache> cache_;
};

}  // namespace bbshost
