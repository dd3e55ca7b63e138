// ledger_command.cpp - `bbshost ledger DIR [--user U] [--since T] [--until T]
// [--csv] [--totals]`: the command line of the ledger report
// (admin_commands.h).
#include <memory>

#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/command_table.h"

namespace bbshost {

void add_ledger_command(CLI::App &ledger, CommandContext &context) {
    struct Values {
        std::string folder, user, since, until;
        LedgerOptions options;
    };
    auto values = std::make_shared<Values>();
    ledger.description("show the charge ledger");
    add_folder_argument(ledger, values->folder);
    CLI::Option *user = ledger.add_option("--user", values->user, "only this user's rows");
    CLI::Option *since =
        ledger.add_option("--since", values->since, "rows from this moment on: \"YYYY-MM-DD HH:MM:SS\" or a date");
    CLI::Option *until =
        ledger.add_option("--until", values->until, "rows up to this moment: \"YYYY-MM-DD HH:MM:SS\" or a date");
    ledger.add_flag("--csv", values->options.csv, "comma-separated values with a header line, every column");
    ledger.add_flag("--totals", values->options.totals,
                    "add the totals per user and per day (with --csv: the totals as CSV instead of the rows)");
    ledger.callback([&context, values, user, since, until] {
        if (user->count()) values->options.user_id = values->user;
        if (since->count()) values->options.since = values->since;
        if (until->count()) values->options.until = values->until;
        context.action = [&context, values] { ledger_report(values->folder, values->options, context.io); };
    });
}

}  // namespace bbshost
