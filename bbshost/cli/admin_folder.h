// admin_folder.h - an existing data folder opened for the administration
// commands (account, class, ledger): its host database with the account
// store, and its class file with the class book. The host may be running on
// the same folder meanwhile: SQLite's locking keeps the two apart. Opening
// folds the charge journal's tail into host.db first (journal_catch_up.h).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"

namespace bbshost {

class AdminFolder {
public:
    // Opens FOLDER. Throws CliError naming the folder and what is missing
    // (with how to create it: `bbshost init`).
    explicit AdminFolder(const std::filesystem::path &folder);
    ~AdminFolder();
    AdminFolder(const AdminFolder &) = delete;  // the journal refers to it
    AdminFolder &operator=(const AdminFolder &) = delete;

    // The command's one moment, "YYYY-MM-DD HH:MM:SS": the machine's clock,
    // read at the first ask and kept, so that a change's ledger row, its
    // account dates and its audit journal rows carry one time.
    const std::string &moment();

    Database &database() { return *database_; }
    AccountStore &accounts() { return *accounts_; }
    ClassBook &classes() { return *classes_; }
    RecordFile &class_file() { return *class_file_; }

private:
    std::optional<std::string> moment_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<AccountStore> accounts_;
    std::unique_ptr<RecordFile> class_file_;
    std::unique_ptr<ClassBook> classes_;
};

}  // namespace bbshost
