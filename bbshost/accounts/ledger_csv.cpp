// ledger_csv.cpp - the ledger's CSV and its signed amounts (ledger_csv.h).
#include "bbshost/accounts/ledger_csv.h"

#include <fmt/format.h>

#include "bbshost/core/csv_field.h"

namespace bbshost {
namespace {

// The sign flip of a stored charge, kept inside 64 bits.
int64_t negated(int64_t value) { return value == INT64_MIN ? INT64_MAX : -value; }

}  // namespace

int64_t ledger_change(const LedgerRow &row) { return negated(row.charged); }
int64_t ledger_asked(const LedgerRow &row) { return negated(row.amount); }

std::string ledger_row_kind(const LedgerRow &row) {
    if (row.kind == LEDGER_CREDIT) return ledger_change(row) < 0 ? "debit" : "credit";
    return ledger_kind_name(row.kind);
}

std::string ledger_csv_header() { return "id,time,channel,channel_group,user_id,class,kind,flag,asked,amount,balance\n"; }

std::string ledger_csv_line(const LedgerRow &r) {
    return fmt::format("{},{},{},{},{},{},{},{},{},{},{}\n", r.id, r.time, r.channel, r.channel_group,
                       csv_field(r.user_id), csv_field(r.class_name), ledger_row_kind(r), r.flag, ledger_asked(r),
                       ledger_change(r), r.balance);
}

void write_ledger_csv(const std::vector<LedgerRow> &rows, std::ostream &out) {
    out << ledger_csv_header();
    for (const LedgerRow &r : rows) out << ledger_csv_line(r);
}

}  // namespace bbshost
