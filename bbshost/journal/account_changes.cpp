// account_changes.cpp - the accounts changed from outside the host
// (account_changes.h).
#include "bbshost/journal/account_changes.h"

#include "bbshost/accounts/sql.h"
#include "bbshost/accounts/user_id.h"

namespace bbshost {

uint64_t last_account_change(sqlite3 *db) {
    sql::Statement query(db, "SELECT coalesce(max(seq), 0) FROM account_changes");
    query.step();
    return static_cast<uint64_t>(query.integer(0));
}

std::vector<std::string> accounts_changed_since(sqlite3 *db, uint64_t &seen) {
    sql::Statement noted(db, "SELECT seq, user_id FROM account_changes WHERE seq > ? ORDER BY seq");
    noted.bind(1, static_cast<int64_t>(seen));
    std::vector<std::string> users;
    while (noted.step()) {
        seen = static_cast<uint64_t>(noted.integer(0));
        const std::string user_id = noted.text(1);
        bool known = false;
        for (const std::string &u : users) known = known || same_user_id(u, user_id);
        if (!known) users.push_back(user_id);
    }
    return users;
}

}  // namespace bbshost
