// ssh_keys.cpp - the ssh_keys table: adding, listing, deleting, matching.
#include "bbshost/accounts/ssh_keys.h"

#include "bbshost/accounts/sql.h"

namespace bbshost {

bool add_ssh_key(Database &database, std::string_view user_id, const StoredSshKey &key) {
    if (has_ssh_key(database, user_id, key.key)) return false;
    database.will_write();
    sql::Statement(database.handle(), "INSERT INTO ssh_keys (user_id, key, comment, added) VALUES (?, ?, ?, ?)")
        .bind(1, user_id)
        .bind(2, std::string_view(key.key))
        .bind(3, std::string_view(key.comment))
        .bind(4, std::string_view(key.added))
        .run();
    return true;
}

std::vector<StoredSshKey> ssh_keys_of(Database &database, std::string_view user_id) {
    sql::Statement query(database.handle(), "SELECT key, comment, added FROM ssh_keys WHERE user_id = ? ORDER BY rowid");
    query.bind(1, user_id);
    std::vector<StoredSshKey> keys;
    while (query.step()) keys.push_back({query.text(0), query.text(1), query.text(2)});
    return keys;
}

bool delete_ssh_key(Database &database, std::string_view user_id, std::string_view key) {
    if (!has_ssh_key(database, user_id, key)) return false;
    database.will_write();
    sql::Statement(database.handle(), "DELETE FROM ssh_keys WHERE user_id = ? AND key = ?")
        .bind(1, user_id)
        .bind(2, key)
        .run();
    return true;
}

int delete_ssh_keys(Database &database, std::string_view user_id) {
    const int count = static_cast<int>(ssh_keys_of(database, user_id).size());
    if (count == 0) return 0;
    database.will_write();
    sql::Statement(database.handle(), "DELETE FROM ssh_keys WHERE user_id = ?").bind(1, user_id).run();
    return count;
}

bool has_ssh_key(Database &database, std::string_view user_id, std::string_view key) {
    sql::Statement query(database.handle(), "SELECT 1 FROM ssh_keys WHERE user_id = ? AND key = ?");
    query.bind(1, user_id).bind(2, key);
    return query.step();
}

}  // namespace bbshost
