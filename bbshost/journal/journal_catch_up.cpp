// journal_catch_up.cpp - a command's fold of the journal's tail
// (journal_catch_up.h).
#include "bbshost/journal/journal_catch_up.h"

#include "bbshost/journal/charge_journal.h"
#include "bbshost/journal/journal_fold.h"
#include "bbshost/journal/sqlite_fold_target.h"

namespace bbshost {

size_t fold_journal_tail(const std::filesystem::path &folder, sqlite3 *db) {
    const std::filesystem::path path = folder / CHARGE_JOURNAL_FILE;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return 0;
    SqliteFoldTarget target(db);
    const JournalContents tail = read_charge_journal(path, target.last_folded());
    return fold_all(target, tail.rows);
}

}  // namespace bbshost
