// account_changes.h - how a change made to an account from outside the
// running host (`bbshost account credit`, `lock`, `unlock`, `delete`, `set`)
// reaches it: the command notes the user id in host.db's account_changes
// table in the same transaction as the change (account_store.h), and the
// host looks at the table at the first charge of each routine that charges
// (a tick), in the routine's read transaction: the accounts noted since it
// last looked are read again, so the tick charges them as they are now.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bbshost {

// The last change noted so far. Throws sql::Error.
uint64_t last_account_change(sqlite3 *db);

// The user ids noted past SEEN (which moves on to the last one), each once.
// Throws sql::Error.
std::vector<std::string> accounts_changed_since(sqlite3 *db, uint64_t &seen);

}  // namespace bbshost
