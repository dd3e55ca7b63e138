// admin_folder.cpp - a data folder opened for administration (admin_folder.h).
#include "bbshost/cli/admin_folder.h"

#include <fmt/format.h>

#include "bbshost/audit/audit_journal.h"
#include "bbshost/journal/journal_catch_up.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/records/known_files.h"
#include "bbs/host_session.h"

namespace bbshost {

AdminFolder::AdminFolder(const std::filesystem::path &folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw CliError(fmt::format("{}: no such data folder; create it with `bbshost init {}`",
                                   folder.string(), folder.string()));
    try {
        database_ = std::make_unique<Database>(folder, Database::Create::Never);
        accounts_ = std::make_unique<AccountStore>(*database_);  // checks the account tables
        // Every charge synced to the journal is in what the command reads.
        fold_journal_tail(folder, database_->handle());
        install_cli_journal(*database_, [this] { return moment(); });
        class_file_ = std::make_unique<RecordFile>(
            *database_, folder / std::string(HOST_CLASS_FILE), HOST_CLASS_RECORD_SIZE);
        classes_ = std::make_unique<ClassBook>(*class_file_);
    } catch (const std::exception &e) {
        throw CliError(fmt::format("data folder {}: {}", folder.string(), e.what()));
    }
}

const std::string &AdminFolder::moment() {
    if (!moment_) moment_ = wall_clock_moment();
    return *moment_;
}

AdminFolder::~AdminFolder() {
    // What uses another object goes before it: the book before its file, the database last.
    classes_.reset();
    class_file_.reset();
    accounts_.reset();
    database_.reset();
}

}  // namespace bbshost
