// credit_scan.cpp - reading the ledger's new credit rows (credit_scan.h).
#include "bbshost/charging/credit_scan.h"

#include "bbshost/accounts/ledger.h"
#include "bbshost/accounts/sql.h"

namespace bbshost {

// Collects the credit rows past a given ledger id, with the sign turned so that added credits are
// positive, and pairs them with the ledger's highest id, from which the next scan can start.
CreditScan credits_after(sqlite3 *db, int64_t after) {
    CreditScan scan;
    sql::Statement query(db, "SELECT id, user_id, charged FROM ledger WHERE id > ?1 AND kind = ?2 ORDER BY id");
    query.bind(1, after).bind(2, int64_t{LEDGER_CREDIT});
    while (query.step()) scan.credits.push_back({query.integer(0), query.text(1), -query.integer(2)});
    scan.newest = newest_ledger_row(db);
    return scan;
}

int64_t newest_ledger_row(sqlite3 *db) {
    // max(id) of an empty table is NULL; coalesce makes it 0.
    sql::Statement query(db, "SELECT coalesce(max(id), 0) FROM ledger");
    return query.step() ? query.integer(0) : 0;
}

}  // namespace bbshost
