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
// `account credit`: AMOUNT may be negative (a debit).
void account_credit(const std::filesystem::path &folder, const std::string &user_id, int64_t amount,
                    CliIo &io);
void account_show(const std::filesystem::path &folder, const std::string &user_id, CliIo &io);
void account_list(const std::filesystem::path &folder, CliIo &io);

void class_add(const std::filesystem::path &folder, const std::string &name, bool post_paid,
               const std::string &description, CliIo &io);
void class_list(const std::filesystem::path &folder, CliIo &io);

struct LedgerOptions {
    std::optional<std::string> user_id;
    std::optional<std::string> since;  // "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD"
    std::optional<std::string> until;
    bool csv = false;
};

// `ledger`: the rows as a table with a total line, or as CSV.
void ledger_report(const std::filesystem::path &folder, const LedgerOptions &options, CliIo &io);

}  // namespace bbshost
