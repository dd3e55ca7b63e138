// api_keys.h - the web console's API keys for scripts, in host.db:
//
//   console_api_keys
//     name       TEXT PRIMARY KEY COLLATE NOCASE  the sysop's name for the key
//     digest     TEXT UNIQUE                       BLAKE2b of the key (console_tokens.h)
//     read_only  INTEGER                           1: GET requests only
//     created    TEXT                              "YYYY-MM-DD HH:MM:SS"
//
// A key is 256 random bits in hex, shown once when it is added; host.db keeps
// its digest only. A request gives it as "Authorization: Bearer KEY". The
// table is made when a key is first added or listed, and when the console starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace bbshost {

struct ApiKey {
    std::string name;
    bool read_only = false;
    std::string created;
};

// Why NAME cannot name a key (1 to 32 of A-Z a-z 0-9 _ . -), or empty.
std::string api_key_name_problem(std::string_view name);

// Creates the table in DB when it is missing. Throws sql::Error.
void ensure_api_key_table(sqlite3 *db);

// Adds key NAME at CREATED and returns the key (the only time it is seen).
// Throws std::invalid_argument for a bad name or one in use (any case),
// sql::Error when SQLite fails.
std::string add_api_key(sqlite3 *db, std::string_view name, bool read_only, std::string_view created);
// Every key, by name ignoring case.
std::vector<ApiKey> list_api_keys(sqlite3 *db);
// Removes key NAME (any case); false when there was none.
bool delete_api_key(sqlite3 *db, std::string_view name);
// The key whose text is KEY, or nothing (also for text not shaped as a key).
// REQUIRES the table (ensure_api_key_table).
std::optional<ApiKey> find_api_key(sqlite3 *db, std::string_view key);

}  // namespace bbshost
