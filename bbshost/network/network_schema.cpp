// network_schema.cpp - the network tables' migrations (network_schema.h).
#include "bbshost/network/network_schema.h"

#include <fmt/format.h>

namespace bbshost {
namespace {

// Migration N (1 up) brings the tables from version N-1 to N. A migration is
// never edited once released: a change is a new one.
constexpr const char *kMigrations[] = {
    // 1: the first tables.
    R"(
CREATE TABLE hosts (
  host_id text PRIMARY KEY,
  board text NOT NULL DEFAULT '',
  started timestamptz,
  heartbeat timestamptz,
  last_folded bigint NOT NULL DEFAULT 0,
  journal_end bigint NOT NULL DEFAULT 0,
  joined timestamptz
);
CREATE TABLE classes (
  class_name text PRIMARY KEY,
  description text NOT NULL DEFAULT '',
  flags integer NOT NULL DEFAULT 0
);
CREATE TABLE accounts (
  user_key text PRIMARY KEY,
  user_id text NOT NULL,
  class_name text NOT NULL,
  sysop boolean NOT NULL DEFAULT false,
  rate_console boolean NOT NULL DEFAULT false,
  account_word integer NOT NULL DEFAULT 0,
  password_hash text NOT NULL,
  created text NOT NULL,
  locked_reason text
);
CREATE TABLE balances (
  user_key text PRIMARY KEY REFERENCES accounts ON DELETE CASCADE,
  balance bigint NOT NULL DEFAULT 0,
  post_paid boolean NOT NULL DEFAULT false
) WITH (fillfactor = 50);
CREATE TABLE ledger (
  id bigserial PRIMARY KEY,
  host_id text NOT NULL,
  seq bigint NOT NULL,
  time text NOT NULL,
  channel integer NOT NULL,
  user_id text NOT NULL,
  class_name text NOT NULL,
  channel_group integer NOT NULL,
  amount bigint NOT NULL,
  charged bigint NOT NULL,
  flag integer NOT NULL,
  kind integer NOT NULL,
  balance bigint NOT NULL,
  UNIQUE (host_id, seq)
);
CREATE TABLE audit_journal (
  id bigserial PRIMARY KEY,
  host_id text NOT NULL,
  time text NOT NULL,
  who text NOT NULL,
  channel integer,
  file text NOT NULL,
  record text NOT NULL,
  action text NOT NULL CHECK (action IN ('insert', 'update', 'delete')),
  old_value text,
  new_value text
);
CREATE INDEX audit_journal_by_time ON audit_journal (time, id);
CREATE TABLE sessions (
  user_key text PRIMARY KEY,
  host_id text NOT NULL REFERENCES hosts,
  channel integer NOT NULL,
  user_id text NOT NULL,
  since timestamptz NOT NULL DEFAULT now(),
  end_asked boolean NOT NULL DEFAULT false,
  UNIQUE (host_id, channel)
);
-- A balance changed by anything but a fold (a credit on another host's
-- command line or web console, a change by hand) is announced to the hosts,
-- so the host the caller is on learns it before its next tick. A fold sets
-- bbshost.fold for its transaction: its host knows what it folded.
CREATE FUNCTION announce_balances() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF coalesce(current_setting('bbshost.fold', true), '') <> 'on' THEN
    PERFORM pg_notify('bbshost_balances', user_key || ' ' || balance) FROM changed;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER balances_announced_update AFTER UPDATE ON balances REFERENCING NEW TABLE AS changed
  FOR EACH STATEMENT EXECUTE FUNCTION announce_balances();
CREATE TRIGGER balances_announced_insert AFTER INSERT ON balances REFERENCING NEW TABLE AS changed
  FOR EACH STATEMENT EXECUTE FUNCTION announce_balances();
)",
};

constexpr int kMigrationCount = static_cast<int>(std::size(kMigrations));
static_assert(kMigrationCount == kNetworkSchemaVersion, "one migration per schema version");

// Any number: the key of the advisory lock one `network init` holds.
constexpr const char *kInitLock = "SELECT pg_advisory_xact_lock(7431501)";

}  // namespace

int network_schema_version(PgConnection &connection) {
    PgResult table = connection.exec("read the network schema version",
                                     "SELECT to_regclass('network_schema') IS NOT NULL");
    if (table.text(0, 0) != "t") return 0;
    return static_cast<int>(connection.exec("read the network schema version",
                                            "SELECT coalesce(max(version), 0) FROM network_schema")
                                .integer(0, 0));
}

int migrate_network_schema(PgConnection &connection) {
    int started = -1;
    for (;;) {
        PgTransaction transaction(connection);
        connection.exec("lock the network schema", kInitLock);
        connection.exec("create the network schema table",
                        "CREATE TABLE IF NOT EXISTS network_schema (version integer PRIMARY KEY, "
                        "applied timestamptz NOT NULL DEFAULT now())");
        const int version = network_schema_version(connection);
        if (started < 0) started = version;
        if (version > kMigrationCount)
            throw PgError(fmt::format("the network tables are version {}, this bbshost knows up to version {}",
                                      version, kMigrationCount),
                          false);
        if (version == kMigrationCount) {
            transaction.commit();
            return started;
        }
        connection.exec(fmt::format("apply network schema migration {}", version + 1), kMigrations[version]);
        connection.exec("record the network schema version", "INSERT INTO network_schema (version) VALUES ($1)",
                        {std::to_string(version + 1)});
        transaction.commit();
    }
}

void check_network_schema(PgConnection &connection) {
    const int version = network_schema_version(connection);
    if (version == kNetworkSchemaVersion) return;
    if (version == 0)
        throw PgError("the accounts database holds no network tables; create them with `bbshost network init DIR`",
                      false);
    if (version < kNetworkSchemaVersion)
        throw PgError(fmt::format("the network tables are version {}, this bbshost reads version {}; bring them "
                                  "up to date with `bbshost network init DIR`",
                                  version, kNetworkSchemaVersion),
                      false);
    throw PgError(fmt::format("the network tables are version {}, this bbshost reads version {}", version,
                              kNetworkSchemaVersion),
                  false);
}

std::string network_user_key(std::string_view user_id) {
    std::string key(user_id);
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

}  // namespace bbshost
