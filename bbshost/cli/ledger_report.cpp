// ledger_report.cpp - `bbshost ledger`: the charge ledger filtered by user and
// time, as a table with a total, or as CSV (RFC 4180 quoting; a text field
// that a spreadsheet would take for a formula gets a leading apostrophe).
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <ostream>

#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"

namespace bbshost {
namespace {

std::string csv_text(const std::string &text) {
    std::string value = text;
    if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
        value.insert(0, 1, '\'');
    if (value.find_first_of(",\"\r\n") == std::string::npos && value == text) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<std::string> bound(const std::optional<std::string> &text, bool until, const char *option) {
    if (!text) return std::nullopt;
    std::optional<std::string> moment = ledger_bound(*text, until);
    if (!moment)
        throw CliError(fmt::format("{} \"{}\": expected \"YYYY-MM-DD HH:MM:SS\" or \"YYYY-MM-DD\"", option, *text));
    return moment;
}

}  // namespace

void ledger_report(const std::filesystem::path &folder, const LedgerOptions &options, CliIo &io) {
    LedgerFilter filter;
    filter.user_id = options.user_id;
    filter.since = bound(options.since, false, "--since");
    filter.until = bound(options.until, true, "--until");
    AdminFolder data(folder);
    std::vector<LedgerRow> rows = data.accounts().ledger(filter);

    if (options.csv) {
        io.out << "id,time,channel,channel_group,user_id,class,kind,flag,amount,charged,balance\n";
        for (const LedgerRow &r : rows)
            fmt::print(io.out, "{},{},{},{},{},{},{},{},{},{},{}\n", r.id, r.time, r.channel, r.channel_group,
                       csv_text(r.user_id), csv_text(r.class_name), ledger_kind_name(r.kind), r.flag,
                       r.amount, r.charged, r.balance);
        return;
    }
    fmt::print(io.out, "{:>6} {:<19} {:>4} {:>5} {:<29} {:<15} {:<6} {:>9} {:>9} {:>12}\n", "ID", "TIME",
               "CHAN", "GROUP", "USER ID", "CLASS", "KIND", "AMOUNT", "CHARGED", "BALANCE");
    int64_t charged = 0;
    int64_t credited = 0;
    for (const LedgerRow &r : rows) {
        std::string kind = ledger_kind_name(r.kind);
        if (r.flag == 1) kind += "*";
        fmt::print(io.out, "{:>6} {:<19} {:>4} {:>5} {:<29} {:<15} {:<6} {:>9} {:>9} {:>12}\n", r.id, r.time,
                   r.channel, r.channel_group, r.user_id, r.class_name, kind, r.amount, r.charged, r.balance);
        (r.charged >= 0 ? charged : credited) += r.charged;
    }
    fmt::print(io.out, "{} rows; charged {}, credited {} (* post-paid)\n", rows.size(), charged, -credited);
}

}  // namespace bbshost
