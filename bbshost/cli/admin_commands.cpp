// admin_commands.cpp - account and class commands (admin_commands.h). The
// ledger report is in ledger_report.cpp.
#include "bbshost/cli/admin_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <ostream>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/user_id.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/password_input.h"

namespace bbshost {
namespace {

// Carries out the account and class commands against a data folder: adding, crediting, showing and
// listing. Each command opens its own AdminFolder, reaches the account store or the class book
// through it and reports on io.out. The commands that change something turn an AccountError from
// the store into a CliError with the same text. Adding and crediting pass on the folder's moment,
// which stays the same for the whole command.
const char *yes_no(bool value) { return value ? "yes" : "no"; }

// Returns a copy, so the caller works with the values of this one look-up; an unknown id ends the
// command with a CliError.
Account existing_account(AdminFolder &data, const std::string &user_id) {
    std::optional<Account> account = data.accounts().find(user_id);
    if (!account) throw CliError(fmt::format("account \"{}\": no such account", user_id));
    return *account;
}

}  // namespace

void account_add(const std::filesystem::path &folder, const AccountAddOptions &options, CliIo &io) {
    // The id and the credits are judged before the folder is opened, so a mistake in either is
    // reported whatever state the folder is in.
    if (std::string problem = user_id_problem(options.user_id); !problem.empty())
        throw CliError(fmt::format("account \"{}\": {}", options.user_id, problem));
    if (options.credits < 0)
        throw CliError(fmt::format("--credits {}: the starting credits must be 0 or more", options.credits));
    AdminFolder data(folder);
    // Looked up before the password is read, so that nobody types one for an id already taken. The
    // add below can still refuse with an AccountError.
    if (data.accounts().find(options.user_id))
        throw CliError(fmt::format("account \"{}\": already exists", options.user_id));
    std::optional<ClassInfo> found = data.classes().find(options.class_name);
    if (!found)
        throw CliError(fmt::format("class \"{}\": no such class (`bbshost class list {}` shows them)",
                                   options.class_name, folder.string()));
    NewAccount account;
    account.user_id = options.user_id;
    // Taken from the class book's record and not from the option, so the account carries the name
    // as the book holds it.
    account.class_name = found->name;
    account.password = read_new_password(io);
    account.sysop = options.sysop;
    account.rate_console = options.console;
    account.balance = options.credits;
    try {
        data.accounts().add(account, data.moment());
    } catch (const AccountError &e) {
        throw CliError(e.what());
    }
    fmt::print(io.out, "added account {} (class {}, {} credits{}{})\n", account.user_id, account.class_name,
               account.balance, account.sysop ? ", sysop functions" : "",
               account.rate_console ? ", rate console" : "");
}

void account_credit(const std::filesystem::path &folder, const std::string &user_id, int64_t amount,
                    bool allow_negative, CliIo &io) {
    AdminFolder data(folder);
    Account account = existing_account(data, user_id);
    // A class that is not found counts as pre-paid, the stricter case: post_paid stays false, and
    // only allow_negative lets a debit go below zero.
    bool post_paid = false;
    if (std::optional<ClassInfo> found = data.classes().find(account.class_name)) post_paid = found->post_paid();
    CreditResult result;
    try {
        // The store decides and applies the change in this one call. With a balance of 50 and an
        // amount of -80, a pre-paid account without allow_negative comes back as below_zero, and
        // the message speaks of a debit of 80.
        result = data.accounts().credit_checked(account.user_id, amount, data.moment(), allow_negative || post_paid);
    } catch (const AccountError &e) {
        throw CliError(e.what());
    }
    switch (result.outcome) {
    // Possible even though existing_account found the account above: a running host or another
    // command may change the folder between the two calls.
    case CreditOutcome::no_account:
        throw CliError(fmt::format("account \"{}\": no such account", user_id));
    case CreditOutcome::below_zero:
        throw CliError(fmt::format(
            "account \"{}\": a debit of {} would take the balance of {} below zero (class {} is pre-paid); "
            "give --allow-negative to do it anyway",
            account.user_id, -amount, result.balance, account.class_name));
    case CreditOutcome::credited:
        break;
    }
    // The sign is turned into a word: an amount of -30 prints as "debited 30".
    fmt::print(io.out, "account {}: {} {}, balance {}\n", account.user_id,
               amount < 0 ? "debited" : "credited", amount < 0 ? -amount : amount, result.balance);
}

void account_show(const std::filesystem::path &folder, const std::string &user_id, CliIo &io) {
    AdminFolder data(folder);
    Account a = existing_account(data, user_id);
    fmt::print(io.out,
               "user id       {}\n"
               "class         {}\n"
               "balance       {}\n"
               "sysop         {}\n"
               "rate console  {}\n"
               "account word  {}\n"
               "created       {}\n",
               a.user_id, a.class_name, a.balance, yes_no(a.sysop), yes_no(a.rate_console),
               a.account_word, a.created);
    // These last two lines are printed only when there is a lock or a channel to tell of, so an
    // ordinary account shows seven lines.
    if (std::optional<AccountLock> lock = data.accounts().lock_of(a.user_id))
        fmt::print(io.out, "locked        since {}: {}\n", lock->since, lock->reason);
    if (std::optional<int16_t> channel = data.accounts().channel_on(a.user_id))
        fmt::print(io.out, "logged on     channel {}\n", *channel);
}

void account_list(const std::filesystem::path &folder, CliIo &io) {
    AdminFolder data(folder);
    fmt::print(io.out, "{:<29} {:<15} {:>12}  {}\n", "USER ID", "CLASS", "BALANCE", "RIGHTS");
    for (const Account &a : data.accounts().list()) {
        // The first two words bring their own blank as a separator, so a list without LOCKED ends
        // in one: "sysop " is trimmed to "sysop" before printing.
        std::string rights;
        if (a.sysop) rights += "sysop ";
        if (a.rate_console) rights += "console ";
        if (data.accounts().lock_of(a.user_id)) rights += "LOCKED";
        while (!rights.empty() && rights.back() == ' ') rights.pop_back();
        fmt::print(io.out, "{:<29} {:<15} {:>12}  {}\n", a.user_id, a.class_name, a.balance, rights);
    }
}

void class_add(const std::filesystem::path &folder, const std::string &name, bool post_paid,
               const std::string &description, CliIo &io) {
    AdminFolder data(folder);
    ClassInfo added;
    try {
        added = data.classes().add(name, description, post_paid);
    } catch (const AccountError &e) {
        throw CliError(e.what());
    }
    // Prints the name from the record that add returned, which may differ from the one typed.
    fmt::print(io.out, "added class {}{}\n", added.name, added.post_paid() ? " (post-paid)" : "");
}

void class_list(const std::filesystem::path &folder, CliIo &io) {
    AdminFolder data(folder);
    fmt::print(io.out, "{:<15} {:<9} {}\n", "CLASS", "POST-PAID", "DESCRIPTION");
    for (const ClassInfo &c : data.classes().list())
        fmt::print(io.out, "{:<15} {:<9} {}\n", c.name, yes_no(c.post_paid()), c.description);
}

}  // namespace bbshost
