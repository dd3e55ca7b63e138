// audit_journal.h - the audit journal: one row in host.db for every change
// of a record file written through the record-file service (the modules'
// schedules, class maps, surcharges; the host's class file) and, on the
// command line's connection, of the account tables; written in the
// transaction of the change, so a rollback loses both.
//
// The table (host.db, created when a journal is first installed on a folder
// that has none; schema_versions area "audit", version 1):
//
//   audit_journal
//     id         INTEGER PRIMARY KEY   the order of the changes
//     time       TEXT                  "YYYY-MM-DD HH:MM:SS": the running
//                                      routine's moment of the host clock;
//                                      the command's moment on the command line
//     who        TEXT                  the user id on the channel the routine
//                                      ran for; "cli" for the command line;
//                                      "host" for a routine that serves no
//                                      channel; "channel N" with nobody on
//     channel    INTEGER               the channel, or NULL
//     file       TEXT                  the record file ("RATES.DAT"), or
//                                      the table ("accounts", "account_locks")
//     record     TEXT                  which record: its key fields decoded,
//                                      e.g. group=2 orig_class="NORMAL"
//     action     TEXT                  insert, update or delete
//     old_value  TEXT                  delete: the record as it was; update:
//                                      the fields that changed, as they were;
//                                      insert: NULL
//     new_value  TEXT                  insert: the record; update: the fields
//                                      that changed, as they are; delete: NULL
//
// Values are decoded by the fields the module's description declares for the
// file (field_values.h); a file without declared fields shows its bytes in
// hex. Changes of one transaction are folded per record: a record removed
// and written back unchanged leaves no row, one removed and written with
// other values (the same key fields) is one update, one written and removed
// again is nothing. Password hashes are never written: a new password shows
// as password=changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace bbshost {

class Database;
class HostContext;
struct RecordFileLayout;

inline constexpr const char *AUDIT_TABLE = "audit_journal";
inline constexpr int AUDIT_SCHEMA_VERSION = 1;

// Who makes the change being journaled.
struct JournalActor {
    std::string who;
    std::optional<std::int16_t> channel;
};

struct JournalSetup {
    std::function<JournalActor()> actor;  // asked at every change
    std::function<std::string()> now;     // "YYYY-MM-DD HH:MM:SS", asked at every change
    // The fields a module declares for the record file NAME, or null; none:
    // only the host's class file is decoded, every other file shows its bytes.
    std::function<const RecordFileLayout *(std::string_view name)> declared_file;
    bool accounts = false;  // the account tables too (accounts, account_locks)
};

// True when DB's host.db holds the journal table.
bool has_audit_table(sqlite3 *db);

// Creates the journal table in DB when it is missing (outside any
// transaction), and makes DB journal every record-file write from now on
// (the observer DB owns) and, with SETUP.accounts, every change of the
// account tables made on this connection. Throws RecordError naming host.db
// when the table cannot be made or is of another version.
void install_audit_journal(Database &db, JournalSetup setup);

// The journal of the host whose context is CONTEXT (core/host_context.h),
// read in that context at every change: the actor is the user on the
// channel the running routine serves; the time is the routine's one moment
// of the host clock (clock/host_clock.h), the minute the module and the
// ledger see in the same call; the module files are decoded by the host's
// registered descriptions. The host's own account changes (charges at the
// tick, logon bookkeeping) are the ledger's and are not journaled.
void install_host_journal(Database &db, HostContext &context);
// The command line's journal: actor "cli", account tables included, the
// time from NOW; no module description is read, so a module's records show
// their bytes.
void install_cli_journal(Database &db, std::function<std::string()> now);

}  // namespace bbshost
