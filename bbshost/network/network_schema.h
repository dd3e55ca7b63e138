// network_schema.h - the tables a board network keeps in PostgreSQL, as a
// list of numbered migrations. `bbshost network init` brings a database to
// the newest version; a host checks the version at start.
//
// Version 1:
//   network_schema (version, applied)      the migrations applied
//   hosts (host_id, board, heartbeat, started, last_folded, journal_end, joined)
//                                          one row per host; last_folded is
//                                          the host's last journal sequence
//                                          folded, journal_end its newest
//                                          (for the unfolded tail)
//   classes (class_name, description, flags)
//   accounts (user_key, user_id, class_name, sysop, rate_console,
//             account_word, password_hash, created, locked_reason)
//                                          user_key: the id in ASCII upper
//                                          case, so ids compare as on a host
//   balances (user_key, balance, post_paid)
//                                          kept apart from accounts: the fold
//                                          updates only this narrow row, in
//                                          place (pages kept half free)
//   ledger (id, host_id, seq, time, channel, user_id, class_name,
//           channel_group, amount, charged, flag, kind, balance)
//                                          unique (host_id, seq): each journal
//                                          row of each host is folded once
//   audit_journal (id, host_id, time, who, channel, file, record, action,
//                  old_value, new_value)
//   sessions (user_key, host_id, channel, user_id, since, end_asked)
//                                          who is on which host and channel;
//                                          one row per user
//   balances_announced_*                   triggers: each balance changed other
//                                          than by a fold is sent on channel
//                                          bbshost_balances ("USER_KEY BALANCE")
#pragma once

#include <string>

#include "bbshost/network/pg_connection.h"

namespace bbshost {

inline constexpr int kNetworkSchemaVersion = 1;

// The version of the network tables in the database CONNECTION reaches: 0
// when it has none.
int network_schema_version(PgConnection &connection);

// Applies every migration past the database's version, each in its own
// transaction (one init at a time: an advisory lock). Returns the version it
// started from. Throws PgError when a migration fails (that migration
// changes nothing) and when the database is newer than this program.
int migrate_network_schema(PgConnection &connection);

// Throws PgError unless the database's tables are at kNetworkSchemaVersion,
// saying what to run.
void check_network_schema(PgConnection &connection);

// USER_ID in ASCII upper case: the key accounts, balances and sessions use.
std::string network_user_key(std::string_view user_id);

}  // namespace bbshost
