// account_schema.h - the tables of accounts and of the charge ledger in the
// host's database (host.db), and their version.
//
// accounts (one row per user; the balance is authoritative here)
//   user_id       TEXT PRIMARY KEY COLLATE NOCASE  as typed; matched ignoring case
//   class_name    TEXT     the stored class (upper case)
//   sysop         INTEGER  1: may use sysop functions (SESSION_FLAG_SYSOP at logon)
//   rate_console  INTEGER  1: may use a module's rate console (ACCOUNT_FLAG_RATE_CONSOLE)
//   account_word  INTEGER  the host's account word, kept for set_user_class
//   balance       INTEGER  credits, 64-bit; below zero only for post-paid charges
//   password_hash TEXT     Argon2id hash (crypto_pwhash_str); never the password
//   created       TEXT     host time of creation, "YYYY-MM-DD HH:MM:SS"
//
// ledger (one row per charge or credit, never changed afterwards)
//   id            INTEGER PRIMARY KEY  in order of writing
//   time          TEXT     host clock, "YYYY-MM-DD HH:MM:SS"
//   channel       INTEGER  the channel charged; -1 for a credit from the command line
//   user_id       TEXT     as stored in accounts
//   class_name    TEXT     the class the user was charged as (the session's class)
//   channel_group INTEGER  channel_groups of the channel; 0 for a credit
//   amount        INTEGER  what was asked (negative: a credit)
//   charged       INTEGER  what was taken from the balance (negative: a credit)
//   flag          INTEGER  1 post-paid, 0 pre-paid
//   kind          INTEGER  LEDGER_CREDIT (0) or the charge kind (CHARGE_TIME = 1)
//   balance       INTEGER  the balance after this row
//
// account_locks (one row per locked account; no row: not locked)
//   user_id       TEXT PRIMARY KEY COLLATE NOCASE  as stored in accounts
//   reason        TEXT     why the sysop locked it (shown to the sysop only)
//   since         TEXT     host time of the lock, "YYYY-MM-DD HH:MM:SS"
//
// sessions_on (one row per channel a running host has a user logged on to;
// written by the host at logon and at the end of the session, read by the
// command line to refuse deleting an account whose user is on)
//   channel       INTEGER PRIMARY KEY
//   user_id       TEXT COLLATE NOCASE
//   host_pid      INTEGER  the process id of the host; a row whose process is
//                          gone (the host was killed) counts as nobody on
//   since         TEXT     host time of the logon
//
// ssh_keys (one row per OpenSSH public key a user may log in with over SSH)
//   user_id       TEXT COLLATE NOCASE  as stored in accounts
//   key           TEXT     "TYPE BASE64", as in an authorized_keys line
//   comment       TEXT     the key line's comment (often user@machine)
//   added         TEXT     when it was added, "YYYY-MM-DD HH:MM:SS"
//
// journal_folds (host TEXT PRIMARY KEY, last_seq INTEGER): the last charge
// journal sequence folded into the ledger and the balances (row "local"),
// written in the same transaction as the rows it folds.
//
// account_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT): an
// account changed by the store (credit, lock, unlock, removal, `account set`),
// noted in the change's transaction, for a running host to read it again.
//
// schema_versions (area TEXT PRIMARY KEY, version INTEGER): row "accounts".
// account_locks, sessions_on, ssh_keys, journal_folds and account_changes
// came after version 1 without changing what version 1 holds:
// check_account_schema adds them to a host.db without them.
#pragma once

#include <sqlite3.h>

namespace bbshost {

inline constexpr int kAccountSchemaVersion = 1;

// Creates the tables and records the version, inside one transaction. For a
// new host.db (bbshost init). Throws sql::Error when a table already exists or
// SQLite fails.
void create_account_schema(sqlite3 *db);

// Checks that DB holds the account tables at kAccountSchemaVersion, and adds
// the upkeep tables (above) when they are missing. Returns normally when
// it does; throws AccountError saying what is wrong (no account
// tables: "create the data folder with bbshost init"; another version).
void check_account_schema(sqlite3 *db);

}  // namespace bbshost
