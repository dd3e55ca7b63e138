// journal_catch_up.h - a command that reads host.db (`bbshost account show`,
// `ledger`, `replay`, `audit`) first folds what the charge journal holds past
// host.db's last folded sequence, so that it sees every synced charge, also
// of a host running on the folder meanwhile (whose own fold then skips the
// rows folded here). A tail that is being written (or torn) is not read.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <filesystem>

namespace bbshost {

// Folds FOLDER's journal into DB (FOLDER's host.db). Returns the rows folded;
// 0 when there is no journal. Throws std::runtime_error naming what failed.
size_t fold_journal_tail(const std::filesystem::path &folder, sqlite3 *db);

}  // namespace bbshost
