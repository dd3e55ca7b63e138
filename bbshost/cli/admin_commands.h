// admin_commands.h - the administration commands on an existing data folder:
// accounts, classes and the ledger. Each prints its result on IO.out and
// throws CliError naming what failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bbshost/cli/cli.h"

namespace bbshost {

struct AccountAddOptions {
    std::string user_id;
    std::string class_name;
    int64_t credits = 0;
    bool sysop = false;
    bool console = false;
};

// `account add`: the password is read from IO (read_new_password).
void account_add(const std::filesystem::path &folder, const AccountAddOptions &options, CliIo &io);
// `account credit`: AMOUNT may be negative (a debit). A debit that would take
// a pre-paid account (its class not post-paid) below zero is refused unless
// ALLOW_NEGATIVE.
void account_credit(const std::filesystem::path &folder, const std::string &user_id, int64_t amount,
                    bool allow_negative, CliIo &io);
void account_show(const std::filesystem::path &folder, const std::string &user_id, CliIo &io);
void account_list(const std::filesystem::path &folder, CliIo &io);

// ---- upkeep (account_upkeep_commands.cpp) ------------------------------
// Each is one change of the data folder, safe while the host runs on it.

// `account passwd`: the new password is read as for `account add`.
void account_passwd(const std::filesystem::path &folder, const std::string &user_id, CliIo &io);

struct AccountSetOptions {
    std::optional<std::string> class_name;
    std::optional<bool> sysop;
    std::optional<bool> console;
};
// `account set`: the class must exist; at least one change must be asked for.
void account_set(const std::filesystem::path &folder, const std::string &user_id,
                 const AccountSetOptions &options, CliIo &io);

// `account lock` with REASON (shown to the sysop when a logon is refused) and
// `account unlock`.
void account_lock(const std::filesystem::path &folder, const std::string &user_id, const std::string &reason,
                  CliIo &io);
void account_unlock(const std::filesystem::path &folder, const std::string &user_id, CliIo &io);

// `account delete`: refused while the user is logged on to the running host;
// the ledger keeps the account's rows.
void account_delete(const std::filesystem::path &folder, const std::string &user_id, CliIo &io);

// `class set`: changes the post-paid flag and/or the description.
void class_set(const std::filesystem::path &folder, const std::string &name, std::optional<bool> post_paid,
               const std::optional<std::string> &description, CliIo &io);
// `class delete`: refused while any account has the class or a record of
// the modules' files names it (class_references.h), each named; with FORCE
// deleted all the same, and what it leaves behind printed.
void class_delete(const std::filesystem::path &folder, const std::string &name, bool force, CliIo &io);

void class_add(const std::filesystem::path &folder, const std::string &name, bool post_paid,
               const std::string &description, CliIo &io);
void class_list(const std::filesystem::path &folder, CliIo &io);

struct LedgerOptions {
    std::optional<std::string> user_id;
    std::optional<std::string> since;  // "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD"
    std::optional<std::string> until;
    bool csv = false;
    bool totals = false;  // per-user and per-day totals after the rows
};

// `ledger`: the rows as a table of at most 80 columns with a total line, or
// as CSV with every column. Amounts carry the sign of the balance change: a
// credit is positive, a debit or a charge negative. TOTALS adds a table of
// the totals per user and per day (with CSV: the totals as CSV instead of the
// rows).
void ledger_report(const std::filesystem::path &folder, const LedgerOptions &options, CliIo &io);

}  // namespace bbshost
