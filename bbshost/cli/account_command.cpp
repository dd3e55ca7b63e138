// account_command.cpp - `bbshost account add|credit|passwd|set|lock|unlock|
// delete|show|list|key`: the command line of the account commands
// (admin_commands.h), one function per subcommand (key: account_key_command.cpp).
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string_view>

#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"

namespace bbshost {
namespace {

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

// The data folder and the user id most subcommands take.
struct FolderAndUser {
    std::string folder, user;
};

std::shared_ptr<FolderAndUser> add_folder_and_user(CLI::App &command) {
    auto values = std::make_shared<FolderAndUser>();
    add_folder_argument(command, values->folder);
    command.add_option("USER", values->user, "user id")->required();
    return values;
}

void add_add(CLI::App &account, CommandContext &context) {
    struct Values {
        std::string folder;
        AccountAddOptions options;
        std::string credits;
    };
    auto values = std::make_shared<Values>();
    CLI::App *add = account.add_subcommand("add", "add an account; its password is read from standard input");
    add_folder_argument(*add, values->folder);
    add->add_option("USER", values->options.user_id, "user id: 1 to 29 printable characters, no blanks")->required();
    add->add_option("--class", values->options.class_name, "the account's class")->required();
    CLI::Option *credits = add->add_option("--credits", values->credits, "starting credits (default 0)");
    add->add_flag("--sysop", values->options.sysop, "may use sysop functions");
    add->add_flag("--console", values->options.console, "may use the module's rate console");
    add->callback([&context, values, credits] {
        const bool given = credits->count() > 0;
        if (given) check_whole_number(values->credits, "--credits");
        context.action = [&context, values, given] {
            if (given) values->options.credits = credits_from(values->credits, "--credits");
            account_add(values->folder, values->options, context.io);
        };
    });
}

void add_credit(CLI::App &account, CommandContext &context) {
    struct Values {
        std::string folder, user, amount;
        bool allow_negative = false;
    };
    auto values = std::make_shared<Values>();
    CLI::App *credit = account.add_subcommand("credit", "add N credits to an account (N < 0 takes them away)");
    add_folder_argument(*credit, values->folder);
    credit->add_option("USER", values->user, "user id")->required();
    credit->add_option("N", values->amount, "credits to add; for a negative N write -- before DIR")->required();
    credit->add_flag("--allow-negative", values->allow_negative,
                     "let a debit take a pre-paid balance below zero (refused otherwise)");
    credit->callback([&context, values] {
        check_whole_number(values->amount, "N");
        context.action = [&context, values] {
            account_credit(values->folder, values->user, credits_from(values->amount, "N"), values->allow_negative,
                           context.io);
        };
    });
}

void add_passwd(CLI::App &account, CommandContext &context) {
    CLI::App *passwd = account.add_subcommand("passwd", "give an account a new password, read from standard input");
    auto values = add_folder_and_user(*passwd);
    passwd->callback([&context, values] {
        context.action = [&context, values] { account_passwd(values->folder, values->user, context.io); };
    });
}

void add_set(CLI::App &account, CommandContext &context) {
    struct Values {
        std::string folder, user, class_name;
        bool sysop = false, console = false;
    };
    auto values = std::make_shared<Values>();
    CLI::App *set = account.add_subcommand("set", "change an account's class or rights");
    add_folder_argument(*set, values->folder);
    set->add_option("USER", values->user, "user id")->required();
    CLI::Option *class_option = set->add_option("--class", values->class_name, "move the account to this class");
    CLI::Option *sysop =
        set->add_flag("--sysop,!--no-sysop", values->sysop, "may (or may not) use sysop functions");
    CLI::Option *console =
        set->add_flag("--console,!--no-console", values->console, "may (or may not) use the module's rate console");
    set->callback([&context, values, class_option, sysop, console] {
        AccountSetOptions options;
        if (class_option->count()) options.class_name = values->class_name;
        if (sysop->count()) options.sysop = values->sysop;
        if (console->count()) options.console = values->console;
        context.action = [&context, values, options] {
            account_set(values->folder, values->user, options, context.io);
        };
    });
}

void add_lock(CLI::App &account, CommandContext &context) {
    struct Values {
        std::string folder, user, reason;
    };
    auto values = std::make_shared<Values>();
    CLI::App *lock = account.add_subcommand("lock", "keep an account from logging on");
    add_folder_argument(*lock, values->folder);
    lock->add_option("USER", values->user, "user id")->required();
    lock->add_option("--reason", values->reason,
                     "why (shown to the sysop when a logon is refused, never to the caller)");
    lock->callback([&context, values] {
        context.action = [&context, values] {
            account_lock(values->folder, values->user, values->reason, context.io);
        };
    });
}

void add_unlock(CLI::App &account, CommandContext &context) {
    CLI::App *unlock = account.add_subcommand("unlock", "let a locked account log on again");
    auto values = add_folder_and_user(*unlock);
    unlock->callback([&context, values] {
        context.action = [&context, values] { account_unlock(values->folder, values->user, context.io); };
    });
}

void add_delete(CLI::App &account, CommandContext &context) {
    CLI::App *remove = account.add_subcommand(
        "delete", "delete an account (not while its user is on); the ledger keeps its rows");
    auto values = add_folder_and_user(*remove);
    remove->callback([&context, values] {
        context.action = [&context, values] { account_delete(values->folder, values->user, context.io); };
    });
}

void add_show(CLI::App &account, CommandContext &context) {
    CLI::App *show = account.add_subcommand("show", "show an account");
    auto values = add_folder_and_user(*show);
    show->callback([&context, values] {
        context.action = [&context, values] { account_show(values->folder, values->user, context.io); };
    });
}

void add_list(CLI::App &account, CommandContext &context) {
    auto folder = std::make_shared<std::string>();
    CLI::App *list = account.add_subcommand("list", "list every account");
    add_folder_argument(*list, *folder);
    list->callback([&context, folder] {
        context.action = [&context, folder] { account_list(*folder, context.io); };
    });
}

}  // namespace

void add_account_command(CLI::App &account, CommandContext &context) {
    account.description("add, credit, change, lock, delete, show and list user accounts, and their SSH keys");
    account.require_subcommand(1);
    for (void (*add)(CLI::App &, CommandContext &) :
         {add_add, add_credit, add_passwd, add_set, add_lock, add_unlock, add_delete, add_show, add_list})
        add(account, context);
    add_account_key_command(account, context);
}

}  // namespace bbshost
