// account_schema.cpp - creates and checks the account and ledger tables (see
// account_schema.h).
#include "bbshost/accounts/account_schema.h"

#include <fmt/format.h>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/sql.h"

namespace bbshost {
namespace {

constexpr const char *kCreate = R"(
CREATE TABLE IF NOT EXISTS schema_versions (
  area TEXT PRIMARY KEY,
  version INTEGER NOT NULL
);
CREATE TABLE accounts (
  user_id TEXT PRIMARY KEY COLLATE NOCASE,
  class_name TEXT NOT NULL,
  sysop INTEGER NOT NULL DEFAULT 0,
  rate_console INTEGER NOT NULL DEFAULT 0,
  account_word INTEGER NOT NULL DEFAULT 0,
  balance INTEGER NOT NULL DEFAULT 0,
  password_hash TEXT NOT NULL,
  created TEXT NOT NULL
);
CREATE TABLE ledger (
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  channel INTEGER NOT NULL,
  user_id TEXT NOT NULL,
  class_name TEXT NOT NULL,
  channel_group INTEGER NOT NULL,
  amount INTEGER NOT NULL,
  charged INTEGER NOT NULL,
  flag INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  balance INTEGER NOT NULL
);
CREATE INDEX ledger_by_time ON ledger (time);
)";

// An index of the ledger by user that host.db files made before held. No
// query reads it (the ledger is read by id, and a filtered report scans),
// and a tick that charges N callers inserts N keys into it at N places, so
// it cost the tick a page write per caller charged: it is dropped on open.
constexpr const char *kRetiredLedgerIndex = "ledger_by_user";

constexpr const char *kUpkeepTables = R"(
CREATE TABLE IF NOT EXISTS account_locks (
  user_id TEXT PRIMARY KEY COLLATE NOCASE,
  reason TEXT NOT NULL,
  since TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions_on (
  channel INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL COLLATE NOCASE,
  host_pid INTEGER NOT NULL,
  since TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS ssh_keys (
  user_id TEXT NOT NULL COLLATE NOCASE,
  key TEXT NOT NULL,
  comment TEXT NOT NULL,
  added TEXT NOT NULL,
  PRIMARY KEY (user_id, key)
);
CREATE TABLE IF NOT EXISTS journal_folds (
  host TEXT PRIMARY KEY,
  last_seq INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS account_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL
);
)";

}  // namespace

void create_account_schema(sqlite3 *db) {
    sql::execute(db, "SAVEPOINT create_account_schema");
    try {
        sql::execute(db, kCreate);
        sql::execute(db, kUpkeepTables);
        sql::Statement(db, "INSERT INTO schema_versions (area, version) VALUES (?, ?)")
            .bind(1, std::string_view("accounts"))
            .bind(2, int64_t{kAccountSchemaVersion})
            .run();
        sql::execute(db, "RELEASE create_account_schema");
    } catch (...) {
        sql::execute(db, "ROLLBACK TO create_account_schema");
        sql::execute(db, "RELEASE create_account_schema");
        throw;
    }
}

namespace {

// The tables and their version; upkeep tables a host.db made before lacks
// are added.
void check_tables(sqlite3 *db) {
    sql::Statement tables(db,
                          "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                          "('schema_versions', 'accounts', 'ledger')");
    tables.step();
    if (tables.integer(0) != 3)
        throw AccountError(
            "host.db holds no account tables; create the data folder with `bbshost init DIR`");
    sql::Statement version(db, "SELECT version FROM schema_versions WHERE area = ?");
    version.bind(1, std::string_view("accounts"));
    if (!version.step())
        throw AccountError("host.db: schema_versions has no \"accounts\" row");
    int64_t found = version.integer(0);
    if (found != kAccountSchemaVersion)
        throw AccountError(fmt::format(
            "host.db: account tables are version {}, this bbshost reads version {}", found,
            kAccountSchemaVersion));
    sql::Statement upkeep(db,
                          "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                          "('account_locks', 'sessions_on', 'ssh_keys', 'journal_folds', 'account_changes')");
    upkeep.step();
    if (upkeep.integer(0) != 5) sql::execute(db, kUpkeepTables);
}

void drop_retired_index(sqlite3 *db) {
    bool retired = false;
    {
        // Finished before the DROP: SQLite drops nothing while a statement reads.
        sql::Statement found(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = ?");
        found.bind(1, std::string_view(kRetiredLedgerIndex));
        found.step();
        retired = found.integer(0) != 0;
    }
    if (retired) sql::execute(db, fmt::format("DROP INDEX IF EXISTS {}", kRetiredLedgerIndex));
}

}  // namespace

void check_account_schema(sqlite3 *db) {
    check_tables(db);
    drop_retired_index(db);
}

}  // namespace bbshost
