// command_table.cpp - the table of the commands (command_table.h).
#include "bbshost/cli/command_table.h"

#include <fmt/format.h>

#include <sodium.h>
#include <sqlite3.h>

#include "bbshost/cli/version.h"

namespace bbshost {
namespace {

struct CommandRow {
    const char *name;
    CommandAdder add;
};

// In the order `bbshost --help` lists them; `completion` is hidden there.
constexpr CommandRow kCommands[] = {
    {"init", add_init_command},
    {"run", add_run_command},
    {"account", add_account_command},
    {"class", add_class_command},
    {"ledger", add_ledger_command},
    {"holiday", add_holiday_command},
    {"audit", add_audit_command},
    {"rates", add_rates_command},
    {"schedules", add_schedules_command},
    {"replay", add_replay_command},
    {"apikey", add_apikey_command},
    {"network", add_network_command},
    {"completion", add_completion_command},
};

}  // namespace

void build_command_line(CLI::App &app, CommandContext &context) {
    app.name("bbshost");
    app.description("bbshost - a multi-user dial-up style BBS host with time charging");
    app.require_subcommand(1);
    app.set_version_flag("--version", fmt::format("bbshost {} (SQLite {}, libsodium {})", BBSHOST_VERSION,
                                                  sqlite3_libversion(), sodium_version_string()));
    for (const CommandRow &row : kCommands) row.add(*app.add_subcommand(row.name), context);
}

void add_folder_argument(CLI::App &command, std::string &folder) {
    command.add_option("DIR", folder, "the data folder")->required();
}

}  // namespace bbshost
