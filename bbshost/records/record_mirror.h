// record_mirror.h - a copy in memory of a small record file, which answers
// the lookups and steps a routine makes without a statement or a lock.
//
// A record file's cache (record_cache.h) loads it inside a routine's
// snapshot, by one read of every record, once a routine finds the file as an
// earlier routine found it, and stamps it with the file's change generation
// (change_watch.h) and its own count of writes to the file. It answers only
// while both are the same, inside a routine that has changed nothing
// through the connection (Database::may_read_kept): then no process has
// written the file since it was read, and its answers are those the
// statements would give - the same records in the same order of (key
// encoding, position), compared byte by byte as SQLite compares blobs.
//
// Files of more than MAX_BYTES on disk are not copied (a few thousand
// records: far more than a board's schedules need, read in a few ms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/record_definition.h"

namespace bbshost {

enum class GetOperation : std::int16_t;

class RecordMirror {
public:
    static constexpr std::int64_t MAX_BYTES = 256 * 1024;

    struct Row {
        std::int64_t position = 0;
        std::string data;
        std::vector<std::string> keys;  // the encoding on each key, in definition order
    };
    // What the copy was read as: the file's change generation and this
    // process's writes to it then.
    struct Stamp {
        std::uint64_t generation = 0;
        std::uint64_t writes = 0;
        bool operator==(const Stamp &) const = default;
    };

    // Starts a new copy of a file with KEY_COUNT keys; nothing answers until
    // finish().
    void start(std::size_t key_count);
    // Adds a record; positions come in ascending order.
    void add(Row row);
    // Orders the keys and makes the copy answer for STAMP.
    void finish(Stamp stamp);
    // Keeps no copy, and makes none again while the stamp is STAMP (the file
    // is too big, or holds a record the statements must report).
    void refuse(Stamp stamp);

    // True when the copy answers for STAMP.
    bool holds(const Stamp &stamp) const { return ready_ && stamp_ == stamp; }
    // True when the file was refused a copy at STAMP.
    bool refused(const Stamp &stamp) const { return refused_ && refused_stamp_ == stamp; }

    // The record get() finds on key KEY (its index in definition order) for
    // OPERATION and the encoded VALUE; null when none.
    const Row *find(std::size_t key, GetOperation operation, std::string_view value) const;
    // The record after (ENCODING, POSITION) in the order of key KEY; null at
    // the end.
    const Row *after(std::size_t key, std::string_view encoding, std::int64_t position) const;
    // The record at POSITION; null when there is none.
    const Row *at(std::int64_t position) const;

private:
    // The rows of the key at INDEX from the first whose (encoding, position)
    // is not below (ENCODING, POSITION).
    std::size_t lower(std::size_t key, std::string_view encoding, std::int64_t position) const;

    std::vector<Row> rows_;                         // by position
    std::vector<std::vector<std::uint32_t>> order_;  // per key: rows by (encoding, position)
    Stamp stamp_;
    bool ready_ = false;
    Stamp refused_stamp_;
    bool refused_ = false;
};

}  // namespace bbshost
