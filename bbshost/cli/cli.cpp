// cli.cpp - the bbshost command line with CLI11 (cli.h): one subcommand per
// command, each with --help, each taking the data folder first.
#include "bbshost/cli/cli.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <functional>
#include <ostream>

#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/init_folder.h"
#include "bbshost/cli/run_command.h"

namespace bbshost {
namespace {

void init_command(const std::filesystem::path &folder, bool demo, CliIo &io) {
    InitResult result = init_data_folder(folder, demo);
    fmt::print(io.out, "created data folder {}{}\n", folder.string(), demo ? " with demo data" : "");
    for (const std::filesystem::path &file : result.files) fmt::print(io.out, "  {}\n", file.filename().string());
    fmt::print(io.out,
               "\naccounts (the passwords are shown this once and stored only as hashes):\n"
               "  {:<10} {:<10} {:>8}  {}\n",
               "USER ID", "CLASS", "CREDITS", "PASSWORD");
    for (const CreatedAccount &a : result.accounts)
        fmt::print(io.out, "  {:<10} {:<10} {:>8}  {}\n", a.user_id, a.class_name, a.credits, a.password);
    fmt::print(io.out, "\nstart the host with: bbshost run {}\n", folder.string());
}

// The folder argument every command takes first.
void add_folder(CLI::App *command, std::string &folder) {
    command->add_option("DIR", folder, "the data folder")->required();
}

}  // namespace

int run_command_line(const std::vector<std::string> &args, CliIo &io) {
    CLI::App app{"bbshost - a multi-user dial-up style BBS host with time charging", "bbshost"};
    app.require_subcommand(1);
    std::function<void()> action;
    std::string folder;

    CLI::App *init = app.add_subcommand("init", "create a new data folder (refuses one that holds anything)");
    bool demo = false;
    add_folder(init, folder);
    init->add_flag("--demo", demo, "add demo classes, callers, schedules and surcharges");
    init->callback([&] { action = [&] { init_command(folder, demo, io); }; });

    CLI::App *run = app.add_subcommand("run", "start the host on a data folder; stops on SIGINT or SIGTERM");
    RunOptions run_options;
    std::string clock;
    double speed = 1.0;
    add_folder(run, folder);
    CLI::Option *clock_option =
        run->add_option("--clock", clock, "start the host clock at this local moment, \"YYYY-MM-DD HH:MM:SS\"");
    CLI::Option *speed_option = run->add_option("--speed", speed, "run the host clock N times faster (N >= 1)");
    run->add_flag("--trace", run_options.trace, "print the module's host service calls on stderr");
    run->callback([&] {
        if (clock_option->count()) run_options.clock = clock;
        if (speed_option->count()) run_options.speed = speed;
        action = [&] { run_host(folder, run_options, io); };
    });

    CLI::App *account = app.add_subcommand("account", "add, credit, show and list user accounts");
    account->require_subcommand(1);
    std::string user;
    AccountAddOptions add_options;
    CLI::App *account_add_cmd =
        account->add_subcommand("add", "add an account; its password is read from standard input");
    add_folder(account_add_cmd, folder);
    account_add_cmd->add_option("USER", add_options.user_id, "user id: 1 to 29 printable characters, no blanks")
        ->required();
    account_add_cmd->add_option("--class", add_options.class_name, "the account's class")->required();
    account_add_cmd->add_option("--credits", add_options.credits, "starting credits (default 0)");
    account_add_cmd->add_flag("--sysop", add_options.sysop, "may use sysop functions");
    account_add_cmd->add_flag("--console", add_options.console, "may use the module's rate console");
    account_add_cmd->callback([&] { action = [&] { account_add(folder, add_options, io); }; });

    int64_t amount = 0;
    CLI::App *credit = account->add_subcommand("credit", "add N credits to an account (N < 0 takes them away)");
    add_folder(credit, folder);
    credit->add_option("USER", user, "user id")->required();
    credit->add_option("N", amount, "credits to add; for a negative N write -- before DIR")->required();
    credit->callback([&] { action = [&] { account_credit(folder, user, amount, io); }; });

    CLI::App *show = account->add_subcommand("show", "show an account");
    add_folder(show, folder);
    show->add_option("USER", user, "user id")->required();
    show->callback([&] { action = [&] { account_show(folder, user, io); }; });

    CLI::App *list = account->add_subcommand("list", "list every account");
    add_folder(list, folder);
    list->callback([&] { action = [&] { account_list(folder, io); }; });

    CLI::App *class_cmd = app.add_subcommand("class", "add and list user classes");
    class_cmd->require_subcommand(1);
    std::string class_name;
    std::string description;
    bool post_paid = false;
    CLI::App *class_add_cmd = class_cmd->add_subcommand("add", "add a class");
    add_folder(class_add_cmd, folder);
    class_add_cmd->add_option("NAME", class_name, "class name: 1 to 15 of A-Z 0-9 _ - (folded to upper case)")
        ->required();
    class_add_cmd->add_flag("--post-paid", post_paid, "its users' balance may go below zero");
    class_add_cmd->add_option("--description", description, "a line of text about the class");
    class_add_cmd->callback([&] { action = [&] { class_add(folder, class_name, post_paid, description, io); }; });

    CLI::App *class_list_cmd = class_cmd->add_subcommand("list", "list the classes");
    add_folder(class_list_cmd, folder);
    class_list_cmd->callback([&] { action = [&] { class_list(folder, io); }; });

    CLI::App *ledger = app.add_subcommand("ledger", "show the charge ledger");
    LedgerOptions ledger_options;
    std::string ledger_user, since, until;
    add_folder(ledger, folder);
    CLI::Option *user_option = ledger->add_option("--user", ledger_user, "only this user's rows");
    CLI::Option *since_option =
        ledger->add_option("--since", since, "rows from this moment on: \"YYYY-MM-DD HH:MM:SS\" or a date");
    CLI::Option *until_option =
        ledger->add_option("--until", until, "rows up to this moment: \"YYYY-MM-DD HH:MM:SS\" or a date");
    ledger->add_flag("--csv", ledger_options.csv, "comma-separated values with a header line");
    ledger->callback([&] {
        if (user_option->count()) ledger_options.user_id = ledger_user;
        if (since_option->count()) ledger_options.since = since;
        if (until_option->count()) ledger_options.until = until;
        action = [&] { ledger_report(folder, ledger_options, io); };
    });

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        if (!reversed.empty()) reversed.pop_back();  // the program name
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        int status = app.exit(e, io.out, io.err);
        return status == 0 ? 0 : 2;
    }
    try {
        if (action) action();
    } catch (const CliError &e) {
        fmt::print(io.err, "bbshost: {}\n", e.what());
        return 1;
    } catch (const std::exception &e) {
        fmt::print(io.err, "bbshost: {}\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace bbshost
