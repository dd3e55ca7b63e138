// credit_scan.h - the credits the ledger has gained since a row: how the host
// learns of a top-up, whichever process wrote it (`bbshost account credit`
// on the same folder, or this one).
//
// Every credit is a ledger row of kind LEDGER_CREDIT (ledger.h) whose
// `charged` is the credit negated, and row ids only grow, so "the credits
// after row N" is a range of the table's primary key: one scan per charging
// tick reads the rows of that tick and nothing older.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bbshost {

struct CreditRow {
    int64_t id = 0;
    std::string user_id;  // as the ledger has it (compare with same_user_id)
    int64_t added = 0;    // credits added; below 0 for credits taken away
};

struct CreditScan {
    std::vector<CreditRow> credits;  // the credit rows after the row asked for, oldest first
    int64_t newest = 0;              // the newest row id of the whole ledger (0: empty)
};

// The credit rows of DB's ledger with an id above AFTER, and the newest id.
// Throws sql::Error when SQLite fails.
CreditScan credits_after(sqlite3 *db, int64_t after);

// The newest row id of DB's ledger (0 when it is empty). Throws sql::Error.
int64_t newest_ledger_row(sqlite3 *db);

}  // namespace bbshost
