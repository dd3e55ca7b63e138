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
// State per open file (this object):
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
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/database.h"
#include "bbshost/records/record_definition.h"
#include "bbshost/records/record_mirror.h"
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
    std::int32_t position() const { return current_; }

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
        Statement equal, greater, greater_or_equal, less_or_equal;
        // The steps: the next duplicates of the same key, then the records
        // of greater keys, several at a time (read ahead).
        Statement next_equal, next_greater;
        Statement at;  // the key's encoding of one record, by rowid
    };

    void load_definition(const std::filesystem::path &path);
    void prepare_statements();
    void release_statements() noexcept;
    KeyStatements &statements_of(std::int16_t key_number);
    std::size_t index_of(const KeyStatements &statements) const;
    const RecordMirror *kept();
    void keep_copy(const RecordMirror::Stamp &stamp);
    void take_kept(const RecordMirror::Row &row, std::size_t key_index, void *buffer, bool first_of_key);
    [[noreturn]] void fail_write(const RecordError &error);
    void note_write();
    void keep_read(std::string_view data, bool first_of_key);
    bool read_is_current(std::int64_t rowid) const;
    bool after_removed_first(const std::string &value) const;
    bool take_after_removed(void *buffer, const std::string &value);
    bool ahead_still_true();
    bool ahead_usable();
    bool ahead_ended_here();
    void read_ahead();
    Database::FileWrites &file_writes();

    Database &db_;
    std::string name_;
    std::string schema_;
    RecordDefinition definition_;
    std::vector<KeyStatements> keys_;  // in definition order
    Statement insert_, remove_, count_, data_version_;
    Statement all_records_, page_count_, page_size_;  // for the copy in memory

    std::uint64_t serial_ = 0;       // this opening, for change_stamp
    std::int32_t current_ = 0;       // rowid of the current record, 0 none
    std::int16_t reference_ = -1;    // key of reference, -1 none
    bool positioned_ = false;        // at_key_/at_rowid_ valid
    std::string at_key_;             // key position: encoding ...
    std::int64_t at_rowid_ = 0;      // ... and rowid

    // The record the last lookup or step read, so that get_at of that
    // position (a walk's next call) and the old record a removal hands the
    // observer read no statement: valid in the routine that read it while no
    // record file of this connection has been written since.
    std::string read_data_;
    std::int64_t read_rowid_ = 0;
    std::uint64_t read_writes_ = 0;
    std::uint64_t read_routine_ = 0;  // routine_serial then; 0: read outside a routine
    bool read_first_of_key_ = false;  // a lookup found it: the first stored of its key's value

    // Set when a removal took such a record where the walk stood: the first
    // record of that value is now the one after the key position, so the
    // next Equal lookup of it (nothing positioned or written since, same
    // routine) steps on through the read ahead - a deletion loop ("find the
    // first, remove it") reads its records several at a time.
    bool removed_first_ = false;
    std::uint64_t removed_writes_ = 0;   // record_writes() right after that removal
    std::uint64_t removed_routine_ = 0;  // and its routine

    // Read ahead: inside a transaction that holds the file, next() reads the
    // records that follow several at a time (8, then twice as many each time
    // the walk goes on, up to 512) and hands them out one per step while the
    // file is unchanged - no other connection can change it then, and a
    // write of this connection is counted - so a step costs what stepping one
    // held-open statement costs, and no statement is left open between calls.
    struct Ahead {
        std::int64_t rowid;
        std::string key;   // the encoding on the key of reference
        std::string data;
    };
    static constexpr std::size_t MIN_READ_AHEAD = 8, MAX_READ_AHEAD = 512;
    std::vector<Ahead> ahead_;
    std::size_t ahead_next_ = 0;         // the next one to hand out
    std::size_t ahead_size_ = MIN_READ_AHEAD;
    bool ahead_at_end_ = false;          // the key has nothing after the last
    std::int16_t ahead_reference_ = -1;  // the key they were read on; -1 none
    std::string ahead_from_key_;         // the key position they follow
    std::int64_t ahead_from_rowid_ = 0;
    std::uint32_t ahead_version_ = 0;    // the file's data version then
    std::uint64_t ahead_writes_ = 0;     // and this connection's writes to it
    std::uint64_t ahead_snapshot_ = 0;   // the routine's snapshot then, or 0
    bool ahead_in_snapshot_only_ = false;  // read after own writes: valid in that snapshot alone
    Database::FileWrites *file_writes_ = nullptr;  // this file's entry, once looked up

    // The copy in memory (record_mirror.h): inside a routine, while the file
    // is unchanged, every get, step and get_at is answered from it.
    RecordMirror mirror_;
    struct Sighting {
        RecordMirror::Stamp stamp;
        std::uint64_t routine = 0;
    };
    Sighting unchanged_since_;  // the file as a routine first found it
};

}  // namespace bbshost
