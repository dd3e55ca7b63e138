// ledger_report.cpp - `bbshost ledger`: the charge ledger filtered by user and
// time, as a table that fits 80 columns with its totals, or as CSV with every
// column (RFC 4180 quoting; a text field that a spreadsheet would take for a
// formula gets a leading apostrophe).
//
// The ledger stores a row as a charge (a credit is a negative charge); the
// report shows every amount as the change of the balance it made: a credit
// positive, a debit or a charge negative.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <map>
#include <ostream>

#include "bbshost/accounts/ledger_csv.h"
#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/core/csv_field.h"

namespace bbshost {
namespace {

std::optional<std::string> bound(const std::optional<std::string> &text, bool until, const char *option) {
    if (!text) return std::nullopt;
    std::optional<std::string> moment = ledger_bound(*text, until);
    if (!moment)
        throw CliError(fmt::format("{} \"{}\": expected \"YYYY-MM-DD HH:MM:SS\" or \"YYYY-MM-DD\"", option, *text));
    return moment;
}

// What the row did to the balance; its kind as the reports name it.
int64_t change_of(const LedgerRow &r) { return ledger_change(r); }
std::string kind_of(const LedgerRow &r) { return ledger_row_kind(r); }

std::string signed_text(int64_t value) { return value > 0 ? fmt::format("+{}", value) : fmt::format("{}", value); }

// TEXT cut to WIDTH, a cut marked with '~'.
std::string fit(const std::string &text, size_t width) {
    if (text.size() <= width) return text;
    return text.substr(0, width - 1) + "~";
}

struct Totals {
    int64_t rows = 0;
    int64_t credits = 0;  // the positive changes
    int64_t debits = 0;   // the negative changes (0 or below)

    void add(int64_t change) {
        ++rows;
        int64_t &sum = change >= 0 ? credits : debits;
        if (__builtin_add_overflow(sum, change, &sum)) sum = change >= 0 ? INT64_MAX : INT64_MIN;
    }
    int64_t net() const {
        int64_t value = 0;
        return __builtin_add_overflow(credits, debits, &value) ? (credits > 0 ? INT64_MAX : INT64_MIN) : value;
    }
};

struct Report {
    Totals all;
    std::map<std::string, Totals> by_user;  // user ids as stored
    std::map<std::string, Totals> by_day;   // "YYYY-MM-DD"
};

Report totals_of(const std::vector<LedgerRow> &rows) {
    Report report;
    for (const LedgerRow &r : rows) {
        const int64_t change = change_of(r);
        report.all.add(change);
        report.by_user[r.user_id].add(change);
        report.by_day[r.time.substr(0, 10)].add(change);
    }
    return report;
}

void print_csv(const std::vector<LedgerRow> &rows, std::ostream &out) { write_ledger_csv(rows, out); }

void print_csv_totals(const Report &report, std::ostream &out) {
    out << "scope,key,rows,credits,debits,net\n";
    for (const auto &[user, t] : report.by_user)
        fmt::print(out, "user,{},{},{},{},{}\n", csv_field(user), t.rows, t.credits, t.debits, t.net());
    for (const auto &[day, t] : report.by_day)
        fmt::print(out, "day,{},{},{},{},{}\n", day, t.rows, t.credits, t.debits, t.net());
    fmt::print(out, "all,,{},{},{},{}\n", report.all.rows, report.all.credits, report.all.debits, report.all.net());
}

// ID TIME CH GR USER CLASS KIND AMOUNT BALANCE: 78 columns with the usual
// widths; a user id or class name that is longer is cut (the CSV has it whole).
constexpr const char *kRowFormat = "{:>5} {:<19} {:>3} {:>2} {:<11} {:<8} {:<6} {:>7} {:>9}\n";

void print_table(const std::vector<LedgerRow> &rows, const Report &report, std::ostream &out) {
    fmt::print(out, kRowFormat, "ID", "TIME", "CH", "GR", "USER ID", "CLASS", "KIND", "AMOUNT", "BALANCE");
    bool short_rows = false, post_paid = false;
    for (const LedgerRow &r : rows) {
        std::string kind = kind_of(r);
        if (r.kind != LEDGER_CREDIT && r.flag == 1) {
            kind += "*";
            post_paid = true;
        }
        if (r.kind != LEDGER_CREDIT && r.charged < r.amount) {
            kind += "!";
            short_rows = true;
        }
        const bool credit = r.kind == LEDGER_CREDIT;
        fmt::print(out, kRowFormat, r.id, r.time, credit ? std::string("-") : fmt::format("{}", r.channel),
                   credit ? std::string("-") : fmt::format("{}", r.channel_group), fit(r.user_id, 11),
                   fit(r.class_name, 8), kind, signed_text(change_of(r)), r.balance);
    }
    std::string notes;
    if (post_paid) notes += ", * post-paid";
    if (short_rows) notes += ", ! not paid in full";
    fmt::print(out, "{} row{}: credits {}, charges and debits {}, net {}{}\n", report.all.rows,
               report.all.rows == 1 ? "" : "s", signed_text(report.all.credits), signed_text(report.all.debits),
               signed_text(report.all.net()), notes);
}

void print_totals(const Report &report, std::ostream &out) {
    constexpr const char *kTotalFormat = "{:<29} {:>6} {:>12} {:>12} {:>12}\n";
    out << "\nTotals per user\n";
    fmt::print(out, kTotalFormat, "USER ID", "ROWS", "CREDITS", "DEBITS", "NET");
    for (const auto &[user, t] : report.by_user)
        fmt::print(out, kTotalFormat, user, t.rows, signed_text(t.credits), signed_text(t.debits),
                   signed_text(t.net()));
    out << "\nTotals per day\n";
    fmt::print(out, kTotalFormat, "DATE", "ROWS", "CREDITS", "DEBITS", "NET");
    for (const auto &[day, t] : report.by_day)
        fmt::print(out, kTotalFormat, day, t.rows, signed_text(t.credits), signed_text(t.debits),
                   signed_text(t.net()));
}

}  // namespace

void ledger_report(const std::filesystem::path &folder, const LedgerOptions &options, CliIo &io) {
    LedgerFilter filter;
    filter.user_id = options.user_id;
    filter.since = bound(options.since, false, "--since");
    filter.until = bound(options.until, true, "--until");
    AdminFolder data(folder);
    std::vector<LedgerRow> rows = data.accounts().ledger(filter);
    // A deleted account keeps its rows; a user id with neither an account
    // nor a row is a typing error, not an empty ledger.
    if (options.user_id && rows.empty() && !data.accounts().find(*options.user_id) &&
        data.accounts().ledger(LedgerFilter{options.user_id, std::nullopt, std::nullopt}).empty())
        throw CliError(fmt::format("--user {}: no such user (no account and no ledger row has that user id)",
                                   escaped(*options.user_id)));
    const Report report = totals_of(rows);

    if (options.csv) {
        if (options.totals)
            print_csv_totals(report, io.out);
        else
            print_csv(rows, io.out);
        return;
    }
    print_table(rows, report, io.out);
    if (options.totals) print_totals(report, io.out);
}

}  // namespace bbshost
