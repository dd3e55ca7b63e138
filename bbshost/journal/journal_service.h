// journal_service.h - the running host's charge journal as its other parts
// see it (charge_binding.cpp): folding on demand, and its figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bbshost {

// Waits (at most WAIT_MS, and no longer once a fold has failed) until every
// charge synced so far is folded into host.db, and applies what the fold
// found. True when all are folded. A commit still running is not waited
// for: its rows are not synced yet.
bool fold_charges_now(int wait_ms);
// How long a reader of the ledger in the running host waits for the fold.
inline constexpr int FOLD_NOW_WAIT_MS = 2000;

struct JournalFigures {
    uint64_t synced = 0;         // the last sequence on file
    uint64_t folded = 0;         // the last sequence folded into host.db
    size_t unfolded = 0;         // rows synced and not folded yet
    size_t most_unfolded = 0;    // the most at once since the start
    uint64_t journal_bytes = 0;  // the journal file's size
};
JournalFigures journal_figures();

}  // namespace bbshost
