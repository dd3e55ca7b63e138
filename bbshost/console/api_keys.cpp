// api_keys.cpp - the console's API keys in host.db (api_keys.h).
#include "bbshost/console/api_keys.h"

#include <fmt/format.h>

#include <stdexcept>

#include "bbshost/accounts/sql.h"
#include "bbshost/console/console_tokens.h"

namespace bbshost {

std::string api_key_name_problem(std::string_view name) {
    if (name.empty() || name.size() > 32) return "expected 1 to 32 characters";
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '.' || c == '-';
        if (!plain) return "expected only letters A-Z, digits, '_', '.' and '-'";
    }
    return {};
}

void ensure_api_key_table(sqlite3 *db) {
    sql::execute(db, R"(CREATE TABLE IF NOT EXISTS console_api_keys (
  name TEXT PRIMARY KEY COLLATE NOCASE,
  digest TEXT NOT NULL UNIQUE,
  read_only INTEGER NOT NULL,
  created TEXT NOT NULL
))");
}

std::string add_api_key(sqlite3 *db, std::string_view name, bool read_only, std::string_view created) {
    if (std::string problem = api_key_name_problem(name); !problem.empty())
        throw std::invalid_argument(fmt::format("key name \"{}\": {}", name, problem));
    ensure_api_key_table(db);
    sql::Statement taken(db, "SELECT 1 FROM console_api_keys WHERE name = ?1");
    if (taken.bind(1, name).step()) throw std::invalid_argument(fmt::format("key name \"{}\": in use", name));
    std::string key = new_token();
    sql::Statement insert(db, "INSERT INTO console_api_keys (name, digest, read_only, created) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, name).bind(2, token_digest(key)).bind(3, read_only ? 1 : 0).bind(4, created).run();
    return key;
}

std::vector<ApiKey> list_api_keys(sqlite3 *db) {
    ensure_api_key_table(db);
    std::vector<ApiKey> keys;
    sql::Statement select(db, "SELECT name, read_only, created FROM console_api_keys ORDER BY name COLLATE NOCASE");
    while (select.step()) keys.push_back(ApiKey{select.text(0), select.integer(1) != 0, select.text(2)});
    return keys;
}

bool delete_api_key(sqlite3 *db, std::string_view name) {
    ensure_api_key_table(db);
    sql::Statement remove(db, "DELETE FROM console_api_keys WHERE name = ?1");
    remove.bind(1, name).run();
    return sql::changes(db) > 0;
}

std::optional<ApiKey> find_api_key(sqlite3 *db, std::string_view key) {
    if (!token_shaped(key)) return std::nullopt;
    sql::Statement select(db, "SELECT name, read_only, created FROM console_api_keys WHERE digest = ?1");
    if (!select.bind(1, token_digest(key)).step()) return std::nullopt;
    return ApiKey{select.text(0), select.integer(1) != 0, select.text(2)};
}

}  // namespace bbshost
