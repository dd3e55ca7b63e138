// ledger_csv.h - the ledger's rows as the reports show them: each amount as
// the change it made to the balance (a credit positive, a debit or a charge
// negative), and the comma-separated form of `bbshost ledger --csv` and of
// the web console's download (one writer, so both are the same text).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bbshost/accounts/ledger.h"

namespace bbshost {

// What ROW did to the balance, and what it asked to do (kept inside 64 bits).
int64_t ledger_change(const LedgerRow &row);
int64_t ledger_asked(const LedgerRow &row);
// "credit" or "debit" for a credit row, the charge kind's name for the rest.
std::string ledger_row_kind(const LedgerRow &row);

// The header line of the CSV and one row, each ending in '\n'. Text fields
// are quoted as RFC 4180 asks, and one a spreadsheet would take for a
// formula gets a leading apostrophe (core/csv_field.h).
std::string ledger_csv_header();
std::string ledger_csv_line(const LedgerRow &row);
// The header, then every row.
void write_ledger_csv(const std::vector<LedgerRow> &rows, std::ostream &out);

}  // namespace bbshost
