// ledger.cpp - writing and reading ledger rows (see ledger.h).
#include "bbshost/accounts/ledger.h"

#include <fmt/format.h>

#include "bbshost/accounts/sql.h"
#include "bbshost/clock/host_clock.h"
#include "bbs/host_session.h"

namespace bbshost {

namespace {

// Appends ledger rows and reads them back, and turns command-line text into time bounds and kind
// numbers into labels. One-off writes and LedgerWriter share this INSERT and bind_and_run, so the
// order of its ten placeholders must match the bind indexes there. No transaction is begun here: a
// row joins whichever one the caller has open on the connection.
constexpr const char *kInsertLedgerRow =
    "INSERT INTO ledger (time, channel, user_id, class_name, channel_group, amount, charged, "
    "flag, kind, balance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// ROW outlives the statement's use, so its texts are bound without a copy.
void bind_and_run(sql::Statement &insert, const LedgerRow &row) {
    // The guard stands before the first bind, so a throw from a bind or from run() still resets
    // the statement; a kept insert would otherwise go on holding pointers into ROW.
    sql::Statement::Use use(insert);
    insert.bind_unowned(1, row.time)
        .bind(2, int64_t{row.channel})
        .bind_unowned(3, row.user_id)
        .bind_unowned(4, row.class_name)
        .bind(5, int64_t{row.channel_group})
        .bind(6, row.amount)
        .bind(7, row.charged)
        .bind(8, int64_t{row.flag})
        .bind(9, int64_t{row.kind})
        .bind(10, row.balance)
        .run();
}

}  // namespace

void write_ledger_row(sqlite3 *db, const LedgerRow &row) {
    sql::Statement insert(db, kInsertLedgerRow);
    bind_and_run(insert, row);
}

LedgerWriter::LedgerWriter(sqlite3 *db) : insert_(db, kInsertLedgerRow, sql::Statement::Lasting::yes) {}

void LedgerWriter::write(const LedgerRow &row) { bind_and_run(insert_, row); }

std::vector<LedgerRow> read_ledger(sqlite3 *db, const LedgerFilter &filter) {
    // Each filter is a bound parameter; a NULL parameter switches its test off.
    sql::Statement query(db,
                         "SELECT id, time, channel, user_id, class_name, channel_group, amount, "
                         "charged, flag, kind, balance FROM ledger "
                         "WHERE (?1 IS NULL OR user_id = ?1 COLLATE NOCASE) "
                         "AND (?2 IS NULL OR time >= ?2) AND (?3 IS NULL OR time <= ?3) "
                         "ORDER BY id");
    // ?1 appears twice in the SQL but is one parameter, so a single bind serves both its NULL test
    // and its comparison.
    if (filter.user_id) query.bind(1, *filter.user_id); else query.bind_null(1);
    // Times are compared as text, which orders correctly because every part has a fixed width. A
    // bare date as the upper bound would sort before all that day's rows, which is why
    // ledger_bound adds a time to it.
    if (filter.since) query.bind(2, *filter.since); else query.bind_null(2);
    if (filter.until) query.bind(3, *filter.until); else query.bind_null(3);
    std::vector<LedgerRow> rows;
    while (query.step()) {
        // Column numbers count from 0 in the order of the SELECT list; a change there must be
        // repeated here.
        LedgerRow row;
        row.id = query.integer(0);
        row.time = query.text(1);
        row.channel = static_cast<int16_t>(query.integer(2));
        row.user_id = query.text(3);
        row.class_name = query.text(4);
        row.channel_group = static_cast<int16_t>(query.integer(5));
        row.amount = query.integer(6);
        row.charged = query.integer(7);
        row.flag = static_cast<int16_t>(query.integer(8));
        row.kind = static_cast<int16_t>(query.integer(9));
        row.balance = query.integer(10);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> ledger_bound(std::string_view text, bool until) {
    if (parse_moment(text)) return std::string(text);
    if (text.size() == 10) {
        // With until set, "2024-05-01" becomes "2024-05-01 23:59:59", and the query's <= then
        // admits that whole day. The built text is parsed as well, so ten characters that form no
        // date give nothing.
        std::string moment = fmt::format("{} {}", text, until ? "23:59:59" : "00:00:00");
        if (parse_moment(moment)) return moment;
    }
    return std::nullopt;
}

std::string ledger_kind_name(int16_t kind) {
    if (kind == LEDGER_CREDIT) return "credit";
    if (kind == CHARGE_TIME) return "time";
    // A kind without a name is shown as its number, 7 as "7".
    return fmt::format("{}", kind);
}

}  // namespace bbshost
