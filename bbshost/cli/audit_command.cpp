// audit_command.cpp - `bbshost audit DIR [--since T] [--until T] [--csv]`:
// the command line of the audit journal's report (audit_report.h).
#include <memory>

#include "bbshost/audit/audit_report.h"
#include "bbshost/cli/command_table.h"

namespace bbshost {

void add_audit_command(CLI::App &audit, CommandContext &context) {
    struct Values {
        std::string folder, since, until;
        AuditOptions options;
    };
    auto values = std::make_shared<Values>();
    audit.description("show the journal of changes to schedules, classes and accounts");
    add_folder_argument(audit, values->folder);
    CLI::Option *since =
        audit.add_option("--since", values->since, "changes from this moment on: \"YYYY-MM-DD HH:MM\" or a date");
    CLI::Option *until =
        audit.add_option("--until", values->until, "changes up to this moment: \"YYYY-MM-DD HH:MM\" or a date");
    audit.add_flag("--csv", values->options.csv, "comma-separated values with a header line");
    audit.callback([&context, values, since, until] {
        if (since->count()) values->options.since = values->since;
        if (until->count()) values->options.until = values->until;
        context.action = [&context, values] { audit_report(values->folder, values->options, context.io.out); };
    });
}

}  // namespace bbshost
