// charge_journal.h - the charge journal: <data folder>/charges.journal, the
// durable record of every charge the running host makes, appended one batch
// per routine (a tick charges every caller in one batch) and synced
// (fdatasync) before anything the charges cause is acted on. The fold
// (journal_fold.h) carries the rows into host.db later; a kill at any moment
// loses no synced row, and the fold's last sequence (stored with the rows it
// folds) keeps any row from being folded twice.
//
// The file (little-endian):
//   header, 64 bytes: magic "BBSCHJNL", version (u32, 1), row size (u32,
//     96), base sequence (u64: the sequence before this file's first row),
//     crc32 of the 24 bytes before it (u32), zero to the end.
//   batches, one after another: magic "BTCH" (u32 0x48435442), row count
//     (u32, 1 or more), first sequence (u64), crc32 (u32) of the 16 bytes
//     before it and the rows, zero (u32); then the rows (charge_row.h),
//     sequences first, first + 1, ... with no gap.
// zlib's crc32 is the checksum: it finds a torn or overwritten tail (a write
// cut short by a crash, a disk error) and is fast enough to check megabytes
// per tick; the file is not a defence against a forger (the sysop owns it).
//
// A reader stops at the first batch that is short, has the wrong magic, the
// wrong first sequence or a wrong checksum: that is the torn tail, never read
// as charges. The writer (the host, which alone holds the folder) cuts it
// off when it opens the file.
//
// Threads: append() runs on the commit thread while the fold thread may
// rotate(); both take the journal's mutex.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bbshost/journal/charge_row.h"

namespace bbshost {

inline constexpr char CHARGE_JOURNAL_FILE[] = "charges.journal";
inline constexpr uint32_t CHARGE_JOURNAL_VERSION = 1;
inline constexpr size_t CHARGE_JOURNAL_HEADER_SIZE = 64;
inline constexpr size_t CHARGE_BATCH_HEADER_SIZE = 24;
inline constexpr uint32_t CHARGE_BATCH_MAGIC = 0x48435442;  // "BTCH"

// What a read of the journal found.
struct JournalContents {
    uint64_t base_seq = 0;          // the sequence before the file's first row
    std::vector<ChargeRow> rows;    // every row of a whole batch, in order
    uint64_t whole_bytes = 0;       // where the last whole batch ends
    uint64_t file_bytes = 0;        // the file's size
    uint64_t last_seq = 0;          // the last sequence of a whole batch (base_seq when none)
    std::string tail_fault;         // why the bytes past whole_bytes are not read (empty: none)
};

// Reads PATH (rows past AFTER only, to keep memory small). Throws
// std::runtime_error naming the file when it cannot be read or its header is
// not a charge journal's. A missing file is an error: check first.
JournalContents read_charge_journal(const std::filesystem::path &path, uint64_t after = 0);

class ChargeJournal {
public:
    // Opens FOLDER/charges.journal for appending, creating it (with BASE_SEQ)
    // when missing, and cuts a torn tail (said in CUT, else empty). The rows
    // past AFTER are returned in UNFOLDED. Throws std::runtime_error naming the
    // file and what failed.
    ChargeJournal(const std::filesystem::path &folder, uint64_t base_seq, uint64_t after,
                  std::vector<ChargeRow> &unfolded, std::string &cut);
    ~ChargeJournal();
    ChargeJournal(const ChargeJournal &) = delete;
    ChargeJournal &operator=(const ChargeJournal &) = delete;

    // Appends ROWS as one batch and syncs it. The rows' sequences must follow
    // last_seq(). Returns empty, or why the batch is not on file (nothing of
    // it then counts: a later append writes over it).
    std::string append(std::span<const ChargeRow> rows) noexcept;

    // The last sequence on file (the base sequence while there is no row).
    uint64_t last_seq() const;
    uint64_t size_bytes() const;
    const std::filesystem::path &path() const { return path_; }

    // Starts a new, empty file in place of the old one (written beside it,
    // synced, renamed over it) when every row on file is at or below
    // FOLDED and the file holds more than MIN_BYTES past its header. True
    // when it did. Throws std::runtime_error when the new file cannot be made
    // (the old one stays).
    bool rotate(uint64_t folded, uint64_t min_bytes);

private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    uint64_t end_ = 0;       // where the next batch goes
    uint64_t last_seq_ = 0;  // the last sequence on file
};

// The header bytes of a journal whose first row follows BASE_SEQ.
std::vector<unsigned char> charge_journal_header(uint64_t base_seq);

}  // namespace bbshost
