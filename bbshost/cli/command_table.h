// command_table.h - the command line as a table of commands: each top-level
// command is one row (its name, and the function that adds its options,
// subcommands, --help texts and callback), and each adder lives in the
// command's own file. build_command_line makes the whole CLI11 app, so that
// the program, a test or a generator (the shell completion) walk the same
// commands and options.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "bbshost/cli/cli.h"

namespace bbshost {

// What a command's callback uses. The callback of the command the parse
// chose sets ACTION; run_command_line runs it after the parse, so a command
// line that cannot be parsed runs nothing.
struct CommandContext {
    CliIo &io;
    std::string program;  // how the program was called (its ARGS[0])
    std::function<void()> action;
};

// Adds one command's description, options, subcommands and callback to
// COMMAND, a subcommand already named by its row of the table. The values
// the options fill are kept by the callbacks, so they live as long as the
// app.
using CommandAdder = void (*)(CLI::App &command, CommandContext &context);

// Names APP "bbshost", describes it, and adds every command of the table
// (in the order `bbshost --help` lists them) and --version.
void build_command_line(CLI::App &app, CommandContext &context);

// The data folder argument DIR that most commands take first.
void add_folder_argument(CLI::App &command, std::string &folder);

// The adders, one per top-level command, each in the file of its command.
void add_init_command(CLI::App &init, CommandContext &context);            // init_command.cpp
void add_run_command(CLI::App &run, CommandContext &context);              // run_command.cpp
void add_account_command(CLI::App &account, CommandContext &context);      // account_command.cpp
void add_account_key_command(CLI::App &account, CommandContext &context);  // account_key_command.cpp (account key)
void add_class_command(CLI::App &class_command, CommandContext &context);  // class_command.cpp
void add_ledger_command(CLI::App &ledger, CommandContext &context);        // ledger_command.cpp
void add_holiday_command(CLI::App &holiday, CommandContext &context);      // holiday_commands.cpp
void add_audit_command(CLI::App &audit, CommandContext &context);          // audit_command.cpp
void add_rates_command(CLI::App &rates, CommandContext &context);          // rates_command.cpp
void add_schedules_command(CLI::App &schedules, CommandContext &context);  // schedules_command.cpp
void add_replay_command(CLI::App &replay, CommandContext &context);        // replay_command.cpp
void add_apikey_command(CLI::App &apikey, CommandContext &context);          // apikey_command.cpp
void add_network_command(CLI::App &network, CommandContext &context);      // network_command.cpp
void add_completion_command(CLI::App &completion, CommandContext &context);  // completion_command.cpp

}  // namespace bbshost
