// fold_target.h - where the charge journal's rows are folded: the ledger and
// the balances of an accounts database. The host's own is host.db (SQLite);
// a board network folds into a shared PostgreSQL database instead.
//
// A target records, in the same transaction as the rows it folds, the last
// journal sequence folded (per host, for a shared target), so that a fold
// retried after a crash, or run twice by two processes, folds each row once.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbshost/journal/charge_row.h"

namespace bbshost {

// A fold that stopped to let the host's own connection write (own_writer.h):
// nothing was changed, and the fold is tried again a moment later.
class FoldGaveWay : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One account's balance as a fold left it.
struct FoldedBalance {
    std::string user_id;
    int64_t balance = 0;
};

struct FoldResult {
    uint64_t last_folded = 0;            // the target's last sequence folded, after this fold
    size_t rows_folded = 0;              // rows of this call written (rows at or below the
                                         // target's last sequence are skipped, not counted)
    std::vector<FoldedBalance> balances; // the balances of the users whose rows were folded
};

class FoldTarget {
public:
    virtual ~FoldTarget() = default;

    // The last journal sequence folded into this target (0 when none).
    // Throws std::runtime_error (naming what failed) when the target cannot be read.
    virtual uint64_t last_folded() = 0;

    // Folds ROWS (in sequence order) in one transaction: each row past the
    // target's last sequence becomes a ledger row and its charge is taken
    // from its account's balance (a pre-paid balance, flag 0, never below
    // zero); the new last sequence is stored in the
    // same transaction. All or nothing: throws std::runtime_error (naming
    // what failed) and changes nothing when the transaction cannot commit.
    virtual FoldResult fold(std::span<const ChargeRow> rows) = 0;
};

}  // namespace bbshost
