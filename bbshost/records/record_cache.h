// record_cache.h - what one opening of a record file keeps of its records
// between calls, so that the lookups and steps of a routine cost less than
// a statement each. A RecordFile (record_file.h) keeps only where its caller
// stands (RecordWalk) and asks this layer before it runs a statement of its
// own; every rule of how long something kept may be trusted lives here.
//
// What is kept, asked in this order:
//   copy in memory  a small file read whole (record_mirror.h): inside a
//                   routine that has changed nothing, while the file's
//                   change generation and this process's writes to it are
//                   those it was read at, it answers every lookup, step and
//                   read by position
//   last read       the record the last lookup or step reached: a read of
//                   that position on the key of reference (a walk's next
//                   call) and the old record a removal hands the observer
//                   need no statement, in the routine that read it while no
//                   record file of the connection has been written since
//   removed first   after a removal took the first record of a key value
//                   where the walk stood, the next Equal lookup of that
//                   value (same routine, nothing written since) is the
//                   record after the key position: a deletion loop ("find
//                   the first, remove it") steps on through the read ahead
//   lookup cursor   inside the routine's snapshot a lookup's statement is
//                   left open on the row it found, and the step right after
//                   the lookup, and those after it, step that statement on,
//                   as a held-open statement costs; while the file is
//                   unchanged. The database resets it before the
//                   transaction ends (Database::hold_open), so it never
//                   keeps a file's lock.
//   read ahead      otherwise, inside a transaction that holds the file, a
//                   step reads the records that follow several at a time
//                   (8, then twice as many each time the walk goes on, up to
//                   512) and hands them out one per step while the file is
//                   unchanged - no other connection can change it then, and
//                   a write of this connection is counted
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/database.h"
#include "bbshost/records/record_definition.h"
#include "bbshost/records/record_mirror.h"
#include "bbshost/records/statement.h"

namespace bbshost {

// Where the caller of a record file stands.
struct RecordWalk {
    std::int32_t current = 0;  // rowid of the current record, 0 none
    int reference = -1;        // the key of reference, by its index in definition order; -1 none
    bool positioned = false;   // key and rowid valid
    std::string key;           // the key position: the encoding on the key of reference ...
    std::int64_t rowid = 0;    // ... and the rowid
};

// Copies FROM (which must not lie inside TO) into TO: a record or a key
// encoding of the size TO has already is copied in place.
inline void copy_bytes(std::string &to, std::string_view from) {
    if (to.size() != from.size()) to.resize(from.size());
    if (!from.empty()) std::memcpy(to.data(), from.data(), from.size());
}

// A record the cache hands out: valid until the next call of the cache.
struct CachedRecord {
    std::int64_t rowid = 0;
    std::string_view key;  // its encoding on the key asked
    std::string_view data;
};

class RecordCache {
public:
    enum class Answer {
        ask_file,  // nothing kept answers: run the statement
        none,      // there is no such record
        found,     // the record is in CachedRecord
    };

    // Prepares the cache's statements on the file attached as SCHEMA of DB;
    // NAME for messages. Throws RecordError when SQLite fails.
    RecordCache(Database &db, const std::string &schema, const std::string &name,
                const RecordDefinition &definition);
    ~RecordCache();
    RecordCache(const RecordCache &) = delete;
    RecordCache &operator=(const RecordCache &) = delete;

    // The lookup of VALUE (encoded) on the key at KEY_INDEX with OPERATION,
    // when something kept answers it.
    Answer find(const RecordWalk &walk, std::size_t key_index, GetOperation operation,
                const std::string &value, CachedRecord &out);
    // The record after the walk's key position on its key of reference;
    // false at the end. Reads from the file when nothing kept answers.
    // Throws RecordError when SQLite fails.
    bool next(const RecordWalk &walk, CachedRecord &out);
    // The record at POSITION, asked on the key at KEY_INDEX, when something
    // kept answers it.
    Answer at(const RecordWalk &walk, std::size_t key_index, std::int64_t position, CachedRecord &out);

    // A lookup's statement LOOKUP found the record the walk now stands on
    // (its columns: position, data, encoding): kept as the last read, and
    // LOOKUP held open as the walk's cursor when the routine's snapshot
    // allows. True when it was held: the caller must not reset it.
    bool found_by_lookup(const RecordWalk &walk, Statement &lookup, std::string_view data);
    // VALUE kept for a lookup to bind without a copy: it stays as it is as
    // long as that lookup may be held open (until the next call).
    std::string_view bound_value(std::string_view value);
    // A read by position found the record the walk now stands on.
    void found_at(const RecordWalk &walk, std::string_view data);
    // Drops the lookup cursor (before its statement is used again).
    void drop_cursor() noexcept;

    // The record at POSITION as the last read left it, when that may still
    // be trusted (for the observer of a removal); null otherwise.
    const std::string *last_read(std::int64_t position) const;
    // Before the current record of WALK is removed, right after (REMOVED: a
    // record was taken away), and once the observer has been told (what it
    // wrote is part of the removal). A removal right at the walk's position
    // keeps what was read ahead of it, and arms the removed-first lookup.
    struct Removal {
        bool ahead_carried = false;
        bool first_of_key = false;
    };
    Removal before_removal(const RecordWalk &walk);
    void after_removal(const Removal &removal, bool removed);
    void removal_told();

    // Called before every write of this opening to the file.
    void note_write();
    // This connection's writes to the file, settled against the data
    // VERSION read now (see Database::FileWrites).
    const Database::FileWrites &settled_writes(unsigned version);

private:
    struct KeyStatements {
        // The steps: the next duplicates of the same key, then the records
        // of greater keys, several at a time (read ahead).
        Statement next_equal, next_greater;
    };
    struct Ahead {
        std::int64_t rowid;
        std::string key;  // the encoding on the key of reference
        std::string data;
    };
    static constexpr std::size_t MIN_READ_AHEAD = 8, MAX_READ_AHEAD = 512;

    const RecordMirror *kept();
    void keep_copy(const RecordMirror::Stamp &stamp);
    CachedRecord from_kept(const RecordMirror::Row &row, std::size_t key_index, bool first_of_key);
    void keep_read(std::int64_t rowid, std::string_view data, bool first_of_key);
    bool read_is_current(std::int64_t rowid) const;
    bool after_removed_first(const RecordWalk &walk, const std::string &value) const;
    Answer take_after_removed(const RecordWalk &walk, const std::string &value, CachedRecord &out);
    bool cursor_usable(const RecordWalk &walk);
    bool step_cursor(CachedRecord &out);
    bool in_snapshot();
    bool ahead_still_true(const RecordWalk &walk);
    bool ahead_usable(const RecordWalk &walk);
    bool ahead_ended_here(const RecordWalk &walk);
    void read_ahead(const RecordWalk &walk);
    CachedRecord take_ahead(bool first_of_key);
    Database::FileWrites &file_writes();

    Database &db_;
    std::string schema_;
    std::string name_;
    std::uint16_t record_length_;
    std::vector<KeyStatements> keys_;  // in definition order
    Statement all_records_, page_count_, page_size_;  // for the copy in memory

    // Last read.
    std::string read_data_;
    std::int64_t read_rowid_ = 0;
    std::uint64_t read_writes_ = 0;
    std::uint64_t read_routine_ = 0;  // routine_serial then; 0: read outside a routine
    bool read_first_of_key_ = false;  // a lookup found it: the first stored of its key's value

    // Removed first.
    bool removed_first_ = false;
    std::uint64_t removed_writes_ = 0;   // record_writes() right after that removal
    std::uint64_t removed_routine_ = 0;  // and its routine

    // Lookup cursor: STATEMENT stands on the record ROWID in the order of
    // the key at INDEX (whose encoding on that key is fixed while the file
    // is unwritten), read in the snapshot SNAPSHOT with the file's writes
    // WRITES; ENDED: it has no row after that one (the statement is reset
    // then).
    struct Cursor {
        Statement *statement = nullptr;  // held open; null when none
        bool ended = false;
        std::size_t index = 0;
        std::int64_t rowid = 0;
        std::uint64_t snapshot = 0;
        std::uint64_t writes = 0;
    };
    Cursor cursor_;
    std::string cursor_value_;   // the value its statement is bound to
    bool cursor_valid_ = false;  // cursor_ describes a walk (open or ended)

    // Read ahead.
    std::vector<Ahead> ahead_;
    std::size_t ahead_next_ = 0;  // the next one to hand out
    std::size_t ahead_size_ = MIN_READ_AHEAD;
    bool ahead_at_end_ = false;    // the key has nothing after the last
    int ahead_reference_ = -1;     // the key they were read on; -1 none
    std::string ahead_from_key_;   // the key position they follow
    std::int64_t ahead_from_rowid_ = 0;
    std::uint32_t ahead_version_ = 0;      // the file's data version then
    std::uint64_t ahead_writes_ = 0;       // and this connection's writes to it
    std::uint64_t ahead_snapshot_ = 0;     // the routine's snapshot then, or 0
    bool ahead_in_snapshot_only_ = false;  // read after own writes: valid in that snapshot alone
    Database::FileWrites *file_writes_ = nullptr;  // this file's entry, once looked up

    // Copy in memory.
    RecordMirror mirror_;
    struct Sighting {
        RecordMirror::Stamp stamp;
        std::uint64_t routine = 0;
    };
    Sighting unchanged_since_;  // the file as a routine first found it
};

}  // namespace bbshost
