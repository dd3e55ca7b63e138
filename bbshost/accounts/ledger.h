// ledger.h - the charge ledger of host.db: one row per charge or credit,
// written in the same transaction as the balance change it records, and read
// back with filters for `bbshost ledger`. The table layout is in
// account_schema.h.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/accounts/sql.h"

namespace bbshost {

// The ledger kind of a credit given from the command line; charges carry the
// kind charge_channel was called with (CHARGE_TIME = 1).
inline constexpr int16_t LEDGER_CREDIT = 0;

struct LedgerRow {
    int64_t id = 0;             // set when read back
    std::string time;           // "YYYY-MM-DD HH:MM:SS", host clock
    int16_t channel = -1;       // -1 for a credit
    std::string user_id;
    std::string class_name;
    int16_t channel_group = 0;
    int64_t amount = 0;         // asked
    int64_t charged = 0;        // taken from the balance
    int16_t flag = 0;           // 1 post-paid
    int16_t kind = 0;           // LEDGER_CREDIT or a charge kind
    int64_t balance = 0;        // after the row

    bool operator==(const LedgerRow &) const = default;
};

struct LedgerFilter {
    std::optional<std::string> user_id;  // this user only (any case)
    std::optional<std::string> since;    // rows at or after this moment
    std::optional<std::string> until;    // rows at or before this moment
};

// Appends ROW (its id is ignored). Throws sql::Error.
void write_ledger_row(sqlite3 *db, const LedgerRow &row);

// Appends rows through one statement prepared once and kept, for a writer
// that appends many (each charge of a tick). Use it on the thread that owns
// the connection, and destroy it before the connection is closed.
class LedgerWriter {
public:
    explicit LedgerWriter(sqlite3 *db);
    // Appends ROW (its id is ignored). Throws sql::Error.
    void write(const LedgerRow &row);

private:
    sql::Statement insert_;
};

// The rows FILTER admits, oldest first. Throws sql::Error.
std::vector<LedgerRow> read_ledger(sqlite3 *db, const LedgerFilter &filter);

// A --since / --until bound from TEXT: "YYYY-MM-DD HH:MM:SS" as it is, or a
// date "YYYY-MM-DD" meaning its first second (since) or its last (until).
// Nothing when TEXT is neither.
std::optional<std::string> ledger_bound(std::string_view text, bool until);

// The name of a ledger kind: "credit", "time", or the number.
std::string ledger_kind_name(int16_t kind);

}  // namespace bbshost
