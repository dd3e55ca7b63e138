// journal_fold.h - the background fold: a thread of its own that carries the
// synced journal rows into a fold target (fold_target.h) in transactions of
// at most FOLD_CHUNK_ROWS rows with a pause between two, so that no fold
// holds the target's write lock long (a command-line change waits for one
// chunk and a pause at most), and starts a new journal file once everything
// on file is folded (charge_journal.h).
//
// What each fold left (its last sequence, the balances of the users it
// folded) is queued for the event loop, which takes it between routines
// (take_reports): the loop's balances of those users are then those of the
// target, less the charges not folded yet. A fold that fails (the target
// busy for longer than its wait, an I/O error) is said once on the console
// log and tried again, the rows kept, until it succeeds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bbshost/journal/charge_journal.h"
#include "bbshost/journal/fold_target.h"

namespace bbshost {

inline constexpr size_t FOLD_CHUNK_ROWS = 4096;
// A new journal file is started once the folded file holds more than this.
inline constexpr uint64_t JOURNAL_ROTATE_BYTES = 64ull << 20;
// How long a failed fold waits before it is tried again (milliseconds).
inline constexpr int FOLD_RETRY_MS = 250;
// The pause between two chunks of a long tail: a command-line change that
// waits for host.db (SQLite looks again every 100 ms at most) gets its turn
// there, so it never waits for more than a chunk and a pause.
inline constexpr int FOLD_CHUNK_GAP_MS = 100;
// How long a fold that gave way to the host's own write waits to try again.
inline constexpr int FOLD_GIVE_WAY_MS = 5;
// How often fold_all tries again after giving way before it gives up.
inline constexpr int FOLD_GIVE_WAY_TRIES = 400;

// Rows folded by the start-up fold or a command's fold, in chunks as the
// thread folds them (a chunk that gave way is tried again, a while).
// Returns the rows written. Throws what the target throws.
size_t fold_all(FoldTarget &target, std::span<const ChargeRow> rows);

// An account as host.db holds it.
struct AccountState {
    std::string user_id;
    bool exists = false;
    int64_t balance = 0;
    bool locked = false;
};

class JournalFold {
public:
    // What a fold left: its last sequence and the balances of the users it
    // folded.
    struct Report {
        uint64_t last_folded = 0;
        std::vector<FoldedBalance> balances;
    };

    // Folds into TARGET (owned); rotates JOURNAL (not owned) when folded.
    // WAKE is called on the fold thread when a report is queued (the host
    // posts a call to its loop). FOLDED: the target's last sequence now.
    JournalFold(std::unique_ptr<FoldTarget> target, ChargeJournal &journal, uint64_t folded,
                std::function<void()> wake);
    // Stops as stop() does.
    ~JournalFold();
    JournalFold(const JournalFold &) = delete;
    JournalFold &operator=(const JournalFold &) = delete;

    // Rows synced to the journal, in sequence order, to be folded.
    void add(std::vector<ChargeRow> rows);
    // The reports queued since the last take, oldest first.
    std::vector<Report> take_reports();
    // Folds what is left (waiting at most WAIT_MS for a busy target), then
    // ends the thread. Returns the rows left unfolded (0 when all are folded).
    size_t stop(int wait_ms);

    // Waits (at most WAIT_MS) until every row added is folded, or a fold
    // failed since the call. True when all are folded.
    bool wait_folded(int wait_ms);
    uint64_t last_folded() const;
    size_t unfolded_rows() const;
    // The most rows that were waiting to be folded at once.
    size_t most_unfolded() const;

private:
    void run();
    bool fold_once(std::unique_lock<std::mutex> &lock);

    std::unique_ptr<FoldTarget> target_;
    ChargeJournal &journal_;
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ChargeRow> rows_;
    std::vector<Report> reports_;
    uint64_t folded_ = 0;
    size_t most_unfolded_ = 0;
    uint64_t failures_ = 0;
    bool failing_ = false;
    bool gave_way_ = false;
    bool quit_ = false;
    int stop_wait_ms_ = 0;
    std::thread thread_;
};

}  // namespace bbshost
