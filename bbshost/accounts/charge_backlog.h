// charge_backlog.h - charges kept in memory because their batch of the
// charge journal (charge_journal.h) could not be written, until it can.
//
// charge_channel makes each charge in memory and adds its row to the batch
// of the routine that makes it; the routine's end appends and syncs the
// batch. When that fails (the disk full, an I/O error) the batch's rows are
// kept here, in the order made, with everything their ledger rows record
// (charges of 0 too, which show the caller on), and written first with the
// next batch; a retry timer on the host's loop writes them when no routine
// charges. A charge is thus on file or kept, never both and never neither,
// so each is written exactly once. The console log says loudly when charges
// are kept and when they are written; a user found out of credit by a kept
// charge is logged off once it is written. At shutdown what still cannot be
// written is logged charge by charge. (A host.db that cannot be written
// keeps no charge: the journal holds them, and the fold waits.)
#pragma once

#include <cstdint>
#include <vector>

#include "bbshost/accounts/account_store.h"

namespace bbshost {

// The charges kept, oldest first.
std::vector<ChargeRequest> kept_charges();
size_t kept_charge_count();

// Writes the kept charges now, as a batch of their own. True when none are
// kept afterwards; false (and they stay kept, with the retry timer armed)
// when the write fails, or a routine is running.
bool write_kept_charges();

// The first retry after charges are kept, and the longest wait between two
// (host milliseconds; the wait doubles after each failed retry).
inline constexpr int64_t KEPT_RETRY_FIRST_MS = 1000;
inline constexpr int64_t KEPT_RETRY_MAX_MS = 15000;

}  // namespace bbshost
