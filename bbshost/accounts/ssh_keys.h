// ssh_keys.h - the OpenSSH public keys each user may log in with over SSH
// (the ssh_keys table of host.db, account_schema.h). A key is kept as an
// authorized_keys line keeps it, "TYPE BASE64", with its comment beside it;
// checking that a line is a key is the SSH side's work (bbshost/ssh).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/database.h"

namespace bbshost {

struct StoredSshKey {
    std::string key;      // "TYPE BASE64"
    std::string comment;
    std::string added;    // "YYYY-MM-DD HH:MM:SS"
};

// Adds KEY for USER_ID (an existing account, as stored) at ADDED. False when
// the user has that key already (nothing written).
bool add_ssh_key(Database &database, std::string_view user_id, const StoredSshKey &key);
// USER_ID's keys, in the order added.
std::vector<StoredSshKey> ssh_keys_of(Database &database, std::string_view user_id);
// Removes KEY ("TYPE BASE64") of USER_ID; false when it was not there.
bool delete_ssh_key(Database &database, std::string_view user_id, std::string_view key);
// Removes every key of USER_ID; returns how many there were.
int delete_ssh_keys(Database &database, std::string_view user_id);
// True when KEY is one of USER_ID's keys (USER_ID in any case).
bool has_ssh_key(Database &database, std::string_view user_id, std::string_view key);

}  // namespace bbshost
