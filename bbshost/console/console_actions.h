// console_actions.h - what a sysop does from the web console: log a caller
// off with a message, credit or debit an account, lock and unlock it, and
// give it a new password (shown once). Each action that changes something
// writes one row to the audit journal (audit/audit_journal.h) with the
// sysop's user id as who, in the same transaction as the change it records
// (a log-off, which changes no table, writes its row as the caller is let
// go). Nothing here edits schedules or classes.
//
// Every function runs on the host's loop thread, outside any module
// routine, on the host's own store and database. Results say what came of
// the action; a fault of the database throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

class AccountStore;
class Database;

enum class ActionOutcome {
    done,
    not_found,     // no such account, or nobody on the channel
    refused,       // the change may not be made (below zero, not locked, ...); detail says why
};

struct ActionResult {
    ActionOutcome outcome = ActionOutcome::done;
    std::string detail;                // for refused: why; for not_found: what was missing
    std::optional<int64_t> balance;    // credit: the balance after
    std::string password;              // reset_password: the new password, shown once
    std::string user_id;               // the account as it is spelt
};

// Where the actions write and who makes them.
struct ActionContext {
    Database &database;
    AccountStore &accounts;
    std::string who;   // the sysop's user id (or "key NAME" for an API key)
    std::string now;   // host time, "YYYY-MM-DD HH:MM:SS"
};

// The most characters of a log-off message and of a lock reason.
inline constexpr std::size_t kMostMessage = 200;

// Tells the caller on CHANNEL MESSAGE (one line) and ends the call.
ActionResult log_caller_off(const ActionContext &context, int16_t channel, std::string_view message);
// Adds AMOUNT (below 0: takes away) to USER_ID's balance; a debit may not
// take a balance below zero.
ActionResult credit_account(const ActionContext &context, std::string_view user_id, int64_t amount);
ActionResult lock_account(const ActionContext &context, std::string_view user_id, std::string_view reason);
ActionResult unlock_account(const ActionContext &context, std::string_view user_id);
// PASSWORD (a new random one, password.h generate_password) as USER_ID's,
// stored as HASH (hash_password of it, made off the loop).
ActionResult reset_password(const ActionContext &context, std::string_view user_id, const std::string &password,
                            const std::string &hash);

// Appends one row to DB's audit journal at NOW by WHO (no channel).
// Throws sql::Error.
void write_console_audit(Database &db, std::string_view now, std::string_view who, std::string_view file,
                         std::string_view record, std::string_view action, std::optional<std::string> old_value,
                         std::optional<std::string> new_value);

}  // namespace bbshost
