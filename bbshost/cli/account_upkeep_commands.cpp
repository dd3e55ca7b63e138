// account_upkeep_commands.cpp - the sysop's upkeep commands (admin_commands.h):
// passwords, classes and rights of accounts, locks, deleting accounts and
// classes. Each works on the data folder while the host may be running on
// it: every change is one SQLite transaction that reads what it depends on
// under the write lock.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstring>
#include <ostream>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/class_name.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/class_references.h"
#include "bbshost/cli/password_input.h"

namespace bbshost {
namespace {

// Carries out the sysop's changes to accounts and classes in a data folder. Each command opens the
// folder, checks the name it was given, makes the change through the account store or the class
// file, and prints what was done. Refusals leave as CliError, and the AccountError a command
// catches is turned into one. The account commands leave the final word to the store, whose result
// they check even after a successful lookup. The class commands hold one transaction around
// reading, checking and writing, and reach commit only when every step has succeeded.
constexpr size_t kMaxLockReason = 200;

// Looks the account up and throws when there is none, so callers need no check of their own. Most
// commands then go on with the user_id of the returned record instead of the one typed.
Account existing_account(AdminFolder &data, const std::string &user_id) {
    std::optional<Account> account = data.accounts().find(user_id);
    if (!account) throw CliError(fmt::format("account \"{}\": no such account", user_id));
    return *account;
}

// Gives the normalized form of a class name, which the class commands use for the class file and
// the accounts table alike. A name that cannot be normalized throws with the reason.
std::string class_key(const std::string &name) {
    std::optional<std::string> upper = normalize_class_name(name);
    if (!upper) throw CliError(fmt::format("class \"{}\": {}", name, class_name_problem(name)));
    return *upper;
}

// Finds class NAME in the class file and makes it the current record.
HostClassRecord current_class_record(AdminFolder &data, const std::string &name) {
    char key[CLASS_NAME_SIZE] = {};
    // string::copy writes no terminator; the zeroed buffer and the byte left free at its end
    // supply it. A longer name would be cut to fit.
    name.copy(key, sizeof key - 1);
    HostClassRecord record;
    std::memset(&record, 0, sizeof record);
    RecordFile &file = data.class_file();
    // A successful get also sets the file's position, and remove() in class_set and class_delete
    // acts on that record. No other read of the class file may come in between.
    if (!file.get(&record, key, 0, GetOperation::Equal))
        throw CliError(fmt::format("class \"{}\": no such class", name));
    return record;
}

}  // namespace

void account_passwd(const std::filesystem::path &folder, const std::string &user_id, CliIo &io) {
    AdminFolder data(folder);
    // Looked up before the password is read, so an unknown user is reported without asking for
    // one.
    Account account = existing_account(data, user_id);
    std::string password = read_new_password(io);
    try {
        // False after the lookup above means the account has gone in the meantime, as another
        // process may work on the same folder.
        if (!data.accounts().set_password(account.user_id, password))
            throw CliError(fmt::format("account \"{}\": no such account", user_id));
    } catch (const AccountError &e) {
        throw CliError(e.what());
    }
    fmt::print(io.out, "account {}: password changed\n", account.user_id);
}

void account_set(const std::filesystem::path &folder, const std::string &user_id,
                 const AccountSetOptions &options, CliIo &io) {
    if (!options.class_name && !options.sysop && !options.console)
        throw CliError("account set: nothing to change; give --class, --sysop/--no-sysop or --console/--no-console");
    AdminFolder data(folder);
    Account account = existing_account(data, user_id);
    AccountChange change;
    if (options.class_name) {
        std::optional<ClassInfo> found = data.classes().find(*options.class_name);
        if (!found)
            throw CliError(fmt::format("class \"{}\": no such class (`bbshost class list {}` shows them)",
                                       *options.class_name, folder.string()));
        // Stores the name as the class file has it, not as typed; accounts_of_class compares this
        // column when a class is to be deleted.
        change.class_name = found->name;
    }
    change.sysop = options.sysop;
    change.rate_console = options.console;
    try {
        if (!data.accounts().change(account.user_id, change))
            throw CliError(fmt::format("account \"{}\": no such account", user_id));
    } catch (const AccountError &e) {
        throw CliError(e.what());
    }
    // Read again so that the line printed shows what is on file, including the settings this
    // command left alone.
    Account after = existing_account(data, account.user_id);
    fmt::print(io.out, "account {}: class {}, sysop functions {}, rate console {}\n", after.user_id,
               after.class_name, after.sysop ? "yes" : "no", after.rate_console ? "yes" : "no");
    // The change is already saved here; this only tells the sysop that the present call does not
    // follow it.
    if (data.accounts().channel_on(after.user_id))
        fmt::print(io.out, "the user is logged on now: the change applies from the next logon\n");
}

void account_lock(const std::filesystem::path &folder, const std::string &user_id, const std::string &reason,
                  CliIo &io) {
    if (reason.size() > kMaxLockReason)
        throw CliError(fmt::format("--reason: at most {} characters", kMaxLockReason));
    for (unsigned char c : reason)
        if (c < 0x20 || c == 0x7f) throw CliError("--reason: control characters are not allowed");
    AdminFolder data(folder);
    Account account = existing_account(data, user_id);
    if (!data.accounts().lock(account.user_id, reason.empty() ? "locked by the sysop" : reason,
                              data.moment()))
        throw CliError(fmt::format("account \"{}\": no such account", user_id));
    fmt::print(io.out, "account {}: locked; it cannot log on until `bbshost account unlock`\n", account.user_id);
    if (std::optional<int16_t> channel = data.accounts().channel_on(account.user_id))
        fmt::print(io.out,
                   "the user is logged on now, on channel {}: the running host logs the call off at its next "
                   "charge (the next tick), which is the last\n",
                   *channel);
}

void account_unlock(const std::filesystem::path &folder, const std::string &user_id, CliIo &io) {
    AdminFolder data(folder);
    Account account = existing_account(data, user_id);
    // The account was found just above, so a false result is reported as an account that is not
    // locked.
    if (!data.accounts().unlock(account.user_id))
        throw CliError(fmt::format("account \"{}\": not locked", account.user_id));
    fmt::print(io.out, "account {}: unlocked\n", account.user_id);
}

void account_delete(const std::filesystem::path &folder, const std::string &user_id, CliIo &io) {
    AdminFolder data(folder);
    RemoveResult result;
    try {
        result = data.accounts().remove(user_id);
    } catch (const AccountError &e) {
        throw CliError(e.what());
    }
    switch (result.outcome) {
    case RemoveOutcome::no_account:
        throw CliError(fmt::format("account \"{}\": no such account", user_id));
    case RemoveOutcome::logged_on:
        throw CliError(fmt::format("account \"{}\": the user is logged on, on channel {}; delete the account "
                                   "once the call has ended (`bbshost account lock` first: the running host "
                                   "then logs the call off at its next tick, and no new logon comes in)",
                                   user_id, result.channel));
    case RemoveOutcome::removed:
        break;
    }
    fmt::print(io.out, "deleted account {}; its ledger rows are kept\n", user_id);
}

void class_set(const std::filesystem::path &folder, const std::string &name, std::optional<bool> post_paid,
               const std::optional<std::string> &description, CliIo &io) {
    // An empty optional means the option was not given. --no-post-paid holds false, which is a
    // value, and so passes this test.
    if (!post_paid && !description)
        throw CliError("class set: nothing to change; give --post-paid/--no-post-paid or --description");
    // Checked before the folder is opened, so a malformed name fails without touching any data.
    const std::string key = class_key(name);
    AdminFolder data(folder);
    // Declared outside the transaction's block because the final message, printed after the
    // commit, needs it.
    ClassInfo info;
    {
        RoutineTransaction change(data.database());
        data.database().will_write();  // the write lock before the record is read
        HostClassRecord record = current_class_record(data, key);
        info = class_info_of(record);
        // Sets or clears the post-paid bit alone; the class's other flags keep their values.
        if (post_paid)
            info.flags = static_cast<int16_t>(*post_paid ? (info.flags | CLASS_FLAG_POST_PAID)
                                                         : (info.flags & ~CLASS_FLAG_POST_PAID));
        if (description) {
            if (std::string problem = class_description_problem(*description); !problem.empty())
                throw CliError(fmt::format("class \"{}\": {}", key, problem));
            info.description = *description;
        }
        // Built from the record just read, so whatever the options do not name is carried over
        // from it.
        HostClassRecord updated = class_record_of(info);
        // The record is replaced by removing the current one and inserting its successor. If the
        // removal fails the insert is not tried, and a failure of either throws before commit, so
        // a class that was only removed is not saved.
        if (!data.class_file().remove() || !data.class_file().insert(&updated))
            throw CliError(fmt::format("class \"{}\": the class file did not take the change", key));
        change.commit();
    }
    fmt::print(io.out, "class {}: {}, description \"{}\"\n", info.name, info.post_paid() ? "post-paid" : "pre-paid",
               info.description);
}

void class_delete(const std::filesystem::path &folder, const std::string &name, bool force, CliIo &io) {
    const std::string key = class_key(name);
    AdminFolder data(folder);
    std::vector<ClassNamingFile> naming = class_naming_files(data, folder);
    ClassReferences references;
    bool post_paid = false;
    {
        RoutineTransaction change(data.database());
        data.database().will_write();  // nothing can come to name the class meanwhile
        post_paid = class_info_of(current_class_record(data, key)).post_paid();
        references = class_references(data, naming, key);
        if (!references.empty() && !force) {
            // One line: the error is printed with its control characters escaped.
            std::vector<std::string> what;
            if (const size_t users = references.accounts.size(); users > 0)
                what.push_back(fmt::format("{} account{} {} it ({}): move {} first (`bbshost account set DIR USER "
                                           "--class C`)",
                                           users, users == 1 ? "" : "s", users == 1 ? "has" : "have",
                                           listed(references.accounts, 10), users == 1 ? "it" : "them"));
            if (!references.records.empty())
                what.push_back(fmt::format("the modules' records name it: {}", listed(references.records, 20, "; ")));
            throw CliError(fmt::format("class \"{}\" is still named, so it is not deleted: {}; change those "
                                       "first, or give --force to delete it all the same",
                                       key, listed(what, what.size(), "; ")));
        }
        if (!data.class_file().remove())
            throw CliError(fmt::format("class \"{}\": the class file did not remove it", key));
        change.commit();
    }
    fmt::print(io.out, "deleted class {}\n", key);
    if (references.empty()) return;
    // --force: what the deletion leaves behind.
    if (const size_t users = references.accounts.size(); users > 0)
        fmt::print(io.out,
                   "  {} account{} still {} class {}: {}; {} callers log on with a class the host does not "
                   "know{}, until moved (`bbshost account set DIR USER --class C`)\n",
                   users, users == 1 ? "" : "s", users == 1 ? "has" : "have", key, listed(references.accounts, 10),
                   users == 1 ? "its" : "their",
                   post_paid ? " and are charged as pre-paid (the class was post-paid): logged off when out of credit"
                             : "");
    if (const size_t records = references.records.size(); records > 0)
        fmt::print(io.out,
                   "  {} record{} of the modules' files still name{} it, unchanged: {}; `bbshost rates check DIR` "
                   "tells what {} now\n",
                   records, records == 1 ? "" : "s", records == 1 ? "s" : "", listed(references.records, 20, "; "),
                   records == 1 ? "it does" : "they do");
    fmt::print(io.out, "  a class added again as {} takes all of these back\n", key);
}

}  // namespace bbshost
