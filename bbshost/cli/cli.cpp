// cli.cpp - the bbshost command line with CLI11 (cli.h): one subcommand per
// command, each with --help, each taking the data folder first.
#include "bbshost/cli/cli.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <functional>
#include <ostream>
#include <sstream>

#include "bbshost/audit/audit_report.h"
#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/folder_hint.h"
#include "bbshost/cli/holiday_commands.h"
#include "bbshost/cli/init_folder.h"
#include "bbshost/cli/rates_command.h"
#include "bbshost/cli/run_command.h"
#include "bbshost/cli/schedules_command.h"
#include "bbshost/cli/replay_command.h"
#include "bbshost/cli/version.h"

#include <sodium.h>
#include <sqlite3.h>

namespace bbshost {
namespace {

void init_command(const std::filesystem::path &folder, bool demo, const std::string &argv0, CliIo &io) {
    InitResult result = init_data_folder(folder, demo);
    fmt::print(io.out, "created data folder {}{}\n", folder.string(), demo ? " with demo data" : "");
    for (const std::filesystem::path &file : result.files) fmt::print(io.out, "  {}\n", file.filename().string());
    fmt::print(io.out,
               "\naccounts (the passwords are shown this once and stored only as hashes):\n"
               "  {:<10} {:<10} {:>8}  {}\n",
               "USER ID", "CLASS", "CREDITS", "PASSWORD");
    for (const CreatedAccount &a : result.accounts)
        fmt::print(io.out, "  {:<10} {:<10} {:>8}  {}\n", a.user_id, a.class_name, a.credits, a.password);
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(folder, error);
    if (error) full = folder;
    fmt::print(io.out, "\nstart the host with: {} run {}\n", shell_word(program_path(argv0).string()),
               shell_word(full.lexically_normal().string()));
}

// Checks that TEXT for OPTION is written as a whole number (an optional sign
// and digits): otherwise the command line is wrong (status 2).
void check_whole_number(const std::string &text, const char *option) {
    std::string_view digits(text);
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        throw CLI::ValidationError(option, fmt::format("{}: expected a whole number", escaped(text)));
}

// The whole number of credits TEXT writes for OPTION, refused (never
// clamped) when it lies outside the 64-bit range.
int64_t credits_from(const std::string &text, const char *option) {
    std::optional<int64_t> value = parse_whole_number(text);
    if (!value)
        throw CliError(fmt::format("{} {}: too large; credits are whole numbers from {} to {}", option, text,
                                   INT64_MIN, INT64_MAX));
    return *value;
}

// The subcommands of APP, for the message about an unknown one.
std::string command_names(const CLI::App &app) {
    std::string names;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// When the first word after the program (or after a command that takes
// subcommands) names no command, the message that says so and lists the
// commands; otherwise empty. CLI11 would only say the word was not expected.
std::string unknown_command(const CLI::App &app, const std::vector<std::string> &args) {
    const CLI::App *level = &app;
    std::string prefix = "bbshost";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &word = args[i];
        if (word.empty() || word[0] == '-') return {};
        if (level->get_subcommands([](const CLI::App *) { return true; }).empty()) return {};
        const CLI::App *next = nullptr;
        try {
            next = level->get_subcommand(word);
        } catch (const CLI::OptionNotFound &) {
            return fmt::format("{}: unknown command \"{}\"; the commands are: {} (`{} --help` tells more)", prefix,
                               escaped(word), command_names(*level), prefix);
        }
        level = next;
        prefix += " " + word;
    }
    return {};
}

// The command APP's parse chose (its names from the top, e.g. account add)
// and the word it took as its data folder (empty for a command that takes
// none, or one that makes the folder).
struct ChosenCommand {
    std::vector<std::string> names;
    std::string folder;
};

ChosenCommand chosen_command(CLI::App &app) {
    ChosenCommand chosen;
    CLI::App *level = &app;
    for (;;) {
        std::vector<CLI::App *> used = level->get_subcommands();
        if (used.empty()) break;
        level = used.front();
        chosen.names.push_back(level->get_name());
    }
    if (chosen.names.empty() || chosen.names.front() == "init") return chosen;
    const CLI::Option *dir = level->get_option_no_throw("DIR");
    if (!dir || dir->results().empty()) return chosen;
    // `rates check DIR` takes the folder second.
    chosen.folder = dir->results().size() == 2 ? dir->results()[1] : dir->results()[0];
    return chosen;
}

// The folder argument every command takes first.
void add_folder(CLI::App *command, std::string &folder) {
    command->add_option("DIR", folder, "the data folder")->required();
}

}  // namespace

int run_command_line(const std::vector<std::string> &args, CliIo &io) {
    CLI::App app{"bbshost - a multi-user dial-up style BBS host with time charging", "bbshost"};
    app.require_subcommand(1);
    app.set_version_flag("--version", fmt::format("bbshost {} (SQLite {}, libsodium {})", BBSHOST_VERSION,
                                                  sqlite3_libversion(), sodium_version_string()));
    std::function<void()> action;
    std::string folder;

    CLI::App *init = app.add_subcommand("init", "create a new data folder (refuses one that holds anything)");
    bool demo = false;
    add_folder(init, folder);
    init->add_flag("--demo", demo, "add demo classes, callers, schedules and surcharges");
    const std::string argv0 = args.empty() ? std::string("bbshost") : args[0];
    init->callback([&] { action = [&] { init_command(folder, demo, argv0, io); }; });

    CLI::App *run = app.add_subcommand("run", "start the host on a data folder; stops on SIGINT or SIGTERM");
    RunOptions run_options;
    std::string clock;
    double speed = 1.0;
    add_folder(run, folder);
    CLI::Option *clock_option =
        run->add_option("--clock", clock, "start the host clock at this local moment, \"YYYY-MM-DD HH:MM:SS\"");
    CLI::Option *speed_option = run->add_option("--speed", speed, "run the host clock N times faster (N >= 1)");
    run->add_flag("--trace", run_options.trace, "print the module's host service calls on the console log (stderr)");
    run->callback([&] {
        if (clock_option->count()) run_options.clock = clock;
        if (speed_option->count()) run_options.speed = speed;
        action = [&] { run_host(folder, run_options); };
    });

    CLI::App *account =
        app.add_subcommand("account", "add, credit, change, lock, delete, show and list user accounts");
    account->require_subcommand(1);
    std::string user;
    AccountAddOptions add_options;
    CLI::App *account_add_cmd =
        account->add_subcommand("add", "add an account; its password is read from standard input");
    add_folder(account_add_cmd, folder);
    account_add_cmd->add_option("USER", add_options.user_id, "user id: 1 to 29 printable characters, no blanks")
        ->required();
    account_add_cmd->add_option("--class", add_options.class_name, "the account's class")->required();
    std::string start_credits;
    CLI::Option *credits_option =
        account_add_cmd->add_option("--credits", start_credits, "starting credits (default 0)");
    account_add_cmd->add_flag("--sysop", add_options.sysop, "may use sysop functions");
    account_add_cmd->add_flag("--console", add_options.console, "may use the module's rate console");
    account_add_cmd->callback([&] {
        if (credits_option->count()) check_whole_number(start_credits, "--credits");
        action = [&] {
            if (credits_option->count()) add_options.credits = credits_from(start_credits, "--credits");
            account_add(folder, add_options, io);
        };
    });

    std::string amount;
    bool allow_negative = false;
    CLI::App *credit = account->add_subcommand("credit", "add N credits to an account (N < 0 takes them away)");
    add_folder(credit, folder);
    credit->add_option("USER", user, "user id")->required();
    credit->add_option("N", amount, "credits to add; for a negative N write -- before DIR")->required();
    credit->add_flag("--allow-negative", allow_negative,
                     "let a debit take a pre-paid balance below zero (refused otherwise)");
    credit->callback([&] {
        check_whole_number(amount, "N");
        action = [&] { account_credit(folder, user, credits_from(amount, "N"), allow_negative, io); };
    });

    CLI::App *passwd = account->add_subcommand("passwd", "give an account a new password, read from standard input");
    add_folder(passwd, folder);
    passwd->add_option("USER", user, "user id")->required();
    passwd->callback([&] { action = [&] { account_passwd(folder, user, io); }; });

    CLI::App *set = account->add_subcommand("set", "change an account's class or rights");
    AccountSetOptions set_options;
    std::string set_class;
    bool set_sysop = false, set_console = false;
    add_folder(set, folder);
    set->add_option("USER", user, "user id")->required();
    CLI::Option *set_class_option = set->add_option("--class", set_class, "move the account to this class");
    CLI::Option *set_sysop_option =
        set->add_flag("--sysop,!--no-sysop", set_sysop, "may (or may not) use sysop functions");
    CLI::Option *set_console_option =
        set->add_flag("--console,!--no-console", set_console, "may (or may not) use the module's rate console");
    set->callback([&] {
        if (set_class_option->count()) set_options.class_name = set_class;
        if (set_sysop_option->count()) set_options.sysop = set_sysop;
        if (set_console_option->count()) set_options.console = set_console;
        action = [&] { account_set(folder, user, set_options, io); };
    });

    std::string reason;
    CLI::App *lock = account->add_subcommand("lock", "keep an account from logging on");
    add_folder(lock, folder);
    lock->add_option("USER", user, "user id")->required();
    lock->add_option("--reason", reason, "why (shown to the sysop when a logon is refused, never to the caller)");
    lock->callback([&] { action = [&] { account_lock(folder, user, reason, io); }; });

    CLI::App *unlock = account->add_subcommand("unlock", "let a locked account log on again");
    add_folder(unlock, folder);
    unlock->add_option("USER", user, "user id")->required();
    unlock->callback([&] { action = [&] { account_unlock(folder, user, io); }; });

    CLI::App *remove = account->add_subcommand("delete", "delete an account (not while its user is on); the "
                                                         "ledger keeps its rows");
    add_folder(remove, folder);
    remove->add_option("USER", user, "user id")->required();
    remove->callback([&] { action = [&] { account_delete(folder, user, io); }; });

    CLI::App *show = account->add_subcommand("show", "show an account");
    add_folder(show, folder);
    show->add_option("USER", user, "user id")->required();
    show->callback([&] { action = [&] { account_show(folder, user, io); }; });

    CLI::App *list = account->add_subcommand("list", "list every account");
    add_folder(list, folder);
    list->callback([&] { action = [&] { account_list(folder, io); }; });

    CLI::App *class_cmd = app.add_subcommand("class", "add, change, delete and list user classes");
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

    CLI::App *class_set_cmd = class_cmd->add_subcommand("set", "change a class's post-paid flag or description");
    bool set_post_paid = false;
    add_folder(class_set_cmd, folder);
    class_set_cmd->add_option("NAME", class_name, "class name")->required();
    CLI::Option *post_paid_option = class_set_cmd->add_flag(
        "--post-paid,!--no-post-paid", set_post_paid, "its users' balance may (or may not) go below zero");
    CLI::Option *description_option =
        class_set_cmd->add_option("--description", description, "a line of text about the class");
    class_set_cmd->callback([&] {
        std::optional<bool> paid;
        std::optional<std::string> text;
        if (post_paid_option->count()) paid = set_post_paid;
        if (description_option->count()) text = description;
        action = [&, paid, text] { class_set(folder, class_name, paid, text, io); };
    });

    CLI::App *class_delete_cmd = class_cmd->add_subcommand(
        "delete", "delete a class no account and no record of the modules' files (class maps, surcharges) names");
    bool force_delete = false;
    add_folder(class_delete_cmd, folder);
    class_delete_cmd->add_option("NAME", class_name, "class name")->required();
    class_delete_cmd->add_flag("--force", force_delete,
                               "delete it even when named, and print what the deletion leaves behind");
    class_delete_cmd->callback([&] { action = [&] { class_delete(folder, class_name, force_delete, io); }; });

    CLI::App *ledger = app.add_subcommand("ledger", "show the charge ledger");
    LedgerOptions ledger_options;
    std::string ledger_user, since, until;
    add_folder(ledger, folder);
    CLI::Option *user_option = ledger->add_option("--user", ledger_user, "only this user's rows");
    CLI::Option *since_option =
        ledger->add_option("--since", since, "rows from this moment on: \"YYYY-MM-DD HH:MM:SS\" or a date");
    CLI::Option *until_option =
        ledger->add_option("--until", until, "rows up to this moment: \"YYYY-MM-DD HH:MM:SS\" or a date");
    ledger->add_flag("--csv", ledger_options.csv, "comma-separated values with a header line, every column");
    ledger->add_flag("--totals", ledger_options.totals,
                     "add the totals per user and per day (with --csv: the totals as CSV instead of the rows)");
    ledger->callback([&] {
        if (user_option->count()) ledger_options.user_id = ledger_user;
        if (since_option->count()) ledger_options.since = since;
        if (until_option->count()) ledger_options.until = until;
        action = [&] { ledger_report(folder, ledger_options, io); };
    });

    CLI::App *holiday = app.add_subcommand("holiday", "add, list and delete the holidays of bbshost.toml");
    holiday->require_subcommand(1);
    std::string holiday_date, holiday_day;
    CLI::App *holiday_add_cmd =
        holiday->add_subcommand("add", "on DATE answer the day of the week DAY, so that day's rates apply");
    add_folder(holiday_add_cmd, folder);
    holiday_add_cmd->add_option("DATE", holiday_date, "the date, YYYY-MM-DD")->required();
    holiday_add_cmd->add_option("DAY", holiday_day, "the weekday answered: SUN, MON, TUE, WED, THU, FRI or SAT")
        ->required();
    holiday_add_cmd->callback([&] { action = [&] { holiday_add(folder, holiday_date, holiday_day, io); }; });
    CLI::App *holiday_list_cmd = holiday->add_subcommand("list", "list the holidays");
    add_folder(holiday_list_cmd, folder);
    holiday_list_cmd->callback([&] { action = [&] { holiday_list(folder, io); }; });
    CLI::App *holiday_delete_cmd = holiday->add_subcommand("delete", "delete the holiday of DATE");
    add_folder(holiday_delete_cmd, folder);
    holiday_delete_cmd->add_option("DATE", holiday_date, "the date, YYYY-MM-DD")->required();
    holiday_delete_cmd->callback([&] { action = [&] { holiday_delete(folder, holiday_date, io); }; });

    CLI::App *audit = app.add_subcommand("audit", "show the journal of changes to schedules, classes and accounts");
    AuditOptions audit_options;
    std::string audit_since, audit_until;
    add_folder(audit, folder);
    CLI::Option *audit_since_option =
        audit->add_option("--since", audit_since, "changes from this moment on: \"YYYY-MM-DD HH:MM\" or a date");
    CLI::Option *audit_until_option =
        audit->add_option("--until", audit_until, "changes up to this moment: \"YYYY-MM-DD HH:MM\" or a date");
    audit->add_flag("--csv", audit_options.csv, "comma-separated values with a header line");
    audit->callback([&] {
        if (audit_since_option->count()) audit_options.since = audit_since;
        if (audit_until_option->count()) audit_options.until = audit_until;
        action = [&] { audit_report(folder, audit_options, io.out); };
    });

    add_rates_command(app, action, io);
    add_schedules_command(app, action, io);
    add_replay_command(app, action, io);

    if (std::string unknown = unknown_command(app, args); !unknown.empty()) {
        fmt::print(io.err, "{}\n", unknown);
        return 2;
    }
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        if (!reversed.empty()) reversed.pop_back();  // the program name
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        std::ostringstream err;
        int status = app.exit(e, io.out, err);
        // CLI11 repeats the words it did not take: shown escaped, line by line.
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);) fmt::print(io.err, "{}\n", escaped(line));
        return status == 0 ? 0 : 2;
    }
    const ChosenCommand chosen = chosen_command(app);
    if (std::optional<std::string> hint = misplaced_folder_hint(args, chosen.names, chosen.folder)) {
        fmt::print(io.err, "bbshost: {}\n", *hint);
        return 2;
    }
    try {
        if (action) action();
    } catch (const std::exception &e) {
        // A name in the message may hold control characters: they are shown
        // escaped, never sent to the terminal.
        fmt::print(io.err, "bbshost: {}\n", escaped(e.what()));
        return 1;
    }
    return 0;
}

}  // namespace bbshost
