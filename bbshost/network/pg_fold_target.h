// pg_fold_target.h - the fold target of a host on a board network: the
// ledger and the balances in the network's PostgreSQL database.
//
// Exactly once: each ledger row carries (host_id, journal sequence), which
// the ledger holds unique; the fold inserts its rows with ON CONFLICT DO
// NOTHING, updates the balances and the host's last sequence folded in the
// same transaction. A retried fold, or the same rows folded by two
// processes, leaves each row on the ledger once and charges it once: the
// host's row in `hosts` is locked first (FOR UPDATE), so two folds of one
// host run one after the other, and the second skips what the first folded.
//
// Pre-paid never below zero: the balances of the fold's users are read under
// a row lock (SELECT ... FOR UPDATE, in user-key order, so two hosts folding
// the same users never deadlock), and each row's charge is applied to the
// balance as the database holds it, not as the host kept it: a pre-paid
// charge is cut to what is left (a row of another host may have taken some
// of it), and the ledger row records what was taken and the balance after,
// so the balance chain of a user charged on two hosts stays unbroken.
//
// The rows past the host's last sequence must follow it without a gap (the
// journal's sequences have none); a fold given a gap refuses and changes
// nothing, so that no row is passed over.
//
// A row whose user has no account in the database (deleted while on) goes
// on the ledger as the host charged it; no balance changes.
#pragma once

#include <string>

#include "bbshost/journal/fold_target.h"
#include "bbshost/network/pg_connection.h"

namespace bbshost {

class PgFoldTarget : public FoldTarget {
public:
    // Folds for HOST_ID (which must have its row in `hosts`) over CONNECTION,
    // which the target uses alone while it lives.
    PgFoldTarget(PgConnection &connection, std::string host_id);

    uint64_t last_folded() override;
    FoldResult fold(std::span<const ChargeRow> rows) override;

private:
    PgConnection &connection_;
    std::string host_id_;
};

}  // namespace bbshost
