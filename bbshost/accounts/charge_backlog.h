// charge_backlog.h - charges kept in memory because they could not be
// written, until the data files can be written again.
//
// charge_channel writes each charge in the transaction of the routine that
// makes it. When a write fails (no file descriptor left to open the journal,
// the disk full, the files read-only, another process holding host.db, an
// I/O error), or the routine's commit fails, the routine rolls back, and
// every charge it made - with its host time, channel, user, class, group,
// amount, flag and kind; charges of 0 too, whose ledger rows show the caller
// on - is kept here instead, in the order made. Each
// later charge_channel first writes what is kept, in the same transaction as
// its own charge, and a retry timer on the host's loop writes them when no
// routine charges; either way a charge is on file or kept, never both and
// never neither, so each is written exactly once. The console log says
// loudly when charges are kept and when they are written; a user who is out
// of credit when a kept charge is written is logged off then. At shutdown
// what still cannot be written is logged charge by charge.
#pragma once

#include <cstdint>
#include <vector>

#include "bbshost/accounts/account_store.h"

namespace bbshost {

// The charges kept, oldest first.
std::vector<ChargeRequest> kept_charges();
size_t kept_charge_count();

// Writes the kept charges now, in one transaction of their own. True when
// none are kept afterwards; false (and they stay kept, with the retry timer
// armed) when the files are busy or a write fails, or a routine is running.
bool write_kept_charges();

// The first retry after charges are kept, and the longest wait between two
// (host milliseconds; the wait doubles after each failed retry).
inline constexpr int64_t KEPT_RETRY_FIRST_MS = 1000;
inline constexpr int64_t KEPT_RETRY_MAX_MS = 15000;

}  // namespace bbshost
