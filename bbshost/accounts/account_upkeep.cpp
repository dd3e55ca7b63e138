// account_upkeep.cpp - the sysop's account upkeep in host.db (account_store.h,
// "upkeep"): a credit with a floor, changing class and rights, locks, removal,
// and the host's record of who is on. Every read that a write depends on is
// made under the write lock (WriteScope: BEGIN IMMEDIATE outside a
// transaction), so a host charging on the same folder meanwhile loses nothing
// and is never overwritten.
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_name.h"
#include "bbshost/accounts/sql.h"

namespace bbshost {
namespace {

// Changes accounts on the sysop's behalf and keeps the table of who is on. Methods whose write
// depends on an earlier read open a WriteScope before reading and release it once their writes are
// done; they return without a release where nothing was written. A sessions_on row counts only
// while its host_pid is alive, which is probed with signal 0: nothing is delivered, and EPERM
// still proves that the process exists. Pids of 0 or below are rejected first, because kill would
// take them as process groups.
bool process_alive(int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX) return false;
    if (pid == getpid()) return true;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Rows left by a killed host are passed over: with a dead pid on channel 2 and a live one on
// channel 5, the answer is 5.
std::optional<int16_t> live_channel_of(sqlite3 *db, std::string_view user_id) {
    sql::Statement query(db, "SELECT channel, host_pid FROM sessions_on WHERE user_id = ? ORDER BY channel");
    query.bind(1, user_id);
    while (query.step())
        if (process_alive(query.integer(1))) return static_cast<int16_t>(query.integer(0));
    return std::nullopt;
}

}  // namespace

CreditResult AccountStore::credit_checked(std::string_view user_id, int64_t amount, std::string_view time,
                                          bool below_zero_allowed) {
    CreditResult result;
    before_write();
    sql::WriteScope change(db_, "account_credit_checked");
    std::optional<Account> account = find_stored(user_id);  // read under the write lock
    if (!account) return result;
    int64_t balance = 0;
    if (__builtin_add_overflow(account->balance, amount, &balance))
        throw AccountError(fmt::format("account \"{}\": a credit of {} overflows the balance {}",
                                       account->user_id, amount, account->balance));
    if (!below_zero_allowed && amount < 0 && balance < 0) {
        result.outcome = CreditOutcome::below_zero;
        result.balance = account->balance;
        return result;
    }
    std::optional<int64_t> after = credit(account->user_id, amount, time);
    if (!after) return result;
    change.release();
    result.outcome = CreditOutcome::credited;
    result.balance = *after;
    return result;
}

bool AccountStore::change(std::string_view user_id, const AccountChange &change) {
    std::optional<std::string> class_name;
    if (change.class_name) {
        class_name = normalize_class_name(*change.class_name);
        if (!class_name)
            throw AccountError(fmt::format("class \"{}\": {}", *change.class_name,
                                           class_name_problem(*change.class_name)));
    }
    before_write();
    sql::WriteScope scope(db_, "account_change");
    if (!find(user_id)) return false;
    if (class_name)
        sql::Statement(db_, "UPDATE accounts SET class_name = ?, account_word = 0 WHERE user_id = ?")
            .bind(1, *class_name)
            .bind(2, user_id)
            .run();
    if (change.sysop)
        sql::Statement(db_, "UPDATE accounts SET sysop = ? WHERE user_id = ?")
            .bind(1, int64_t{*change.sysop})
            .bind(2, user_id)
            .run();
    if (change.rate_console)
        sql::Statement(db_, "UPDATE accounts SET rate_console = ? WHERE user_id = ?")
            .bind(1, int64_t{*change.rate_console})
            .bind(2, user_id)
            .run();
    note_change(user_id);
    scope.release();
    tell_overlay(user_id);
    return true;
}

bool AccountStore::lock(std::string_view user_id, std::string_view reason, std::string_view time) {
    before_write();
    sql::WriteScope scope(db_, "account_lock");
    std::optional<Account> account = find(user_id);
    if (!account) return false;
    sql::Statement(db_, "INSERT OR REPLACE INTO account_locks (user_id, reason, since) VALUES (?, ?, ?)")
        .bind(1, account->user_id)
        .bind(2, reason)
        .bind(3, time)
        .run();
    note_change(account->user_id);
    scope.release();
    tell_overlay(account->user_id);
    return true;
}

bool AccountStore::unlock(std::string_view user_id) {
    before_write();
    sql::WriteScope scope(db_, "account_unlock");
    sql::Statement(db_, "DELETE FROM account_locks WHERE user_id = ?").bind(1, user_id).run();
    const bool unlocked = sql::changes(db_) > 0;
    if (unlocked) note_change(user_id);
    scope.release();
    if (unlocked) tell_overlay(user_id);
    return unlocked;
}

std::optional<AccountLock> AccountStore::lock_of(std::string_view user_id) const {
    sql::Statement query(db_, "SELECT reason, since FROM account_locks WHERE user_id = ?");
    query.bind(1, user_id);
    if (!query.step()) return std::nullopt;
    return AccountLock{query.text(0), query.text(1)};
}

RemoveResult AccountStore::remove(std::string_view user_id) {
    RemoveResult result;
    before_write();
    // The host writes its sessions_on row under the same lock, so a logon
    // cannot slip in between the check and the removal.
    sql::WriteScope scope(db_, "account_remove");
    std::optional<Account> account = find(user_id);
    if (!account) return result;
    if (std::optional<int16_t> channel = live_channel_of(db_, account->user_id)) {
        result.outcome = RemoveOutcome::logged_on;
        result.channel = *channel;
        return result;
    }
    sql::Statement(db_, "DELETE FROM account_locks WHERE user_id = ?").bind(1, account->user_id).run();
    sql::Statement(db_, "DELETE FROM ssh_keys WHERE user_id = ?").bind(1, account->user_id).run();
    sql::Statement(db_, "DELETE FROM accounts WHERE user_id = ?").bind(1, account->user_id).run();
    note_change(account->user_id);
    scope.release();
    tell_overlay(account->user_id);
    result.outcome = RemoveOutcome::removed;
    return result;
}

void AccountStore::note_session_on(int16_t channel, std::string_view user_id, std::string_view since) {
    before_write();
    // The channel is the key, so a row that a killed host left on it is overwritten.
    sql::Statement(db_,
                   "INSERT OR REPLACE INTO sessions_on (channel, user_id, host_pid, since) VALUES (?, ?, ?, ?)")
        .bind(1, int64_t{channel})
        .bind(2, user_id)
        .bind(3, int64_t{getpid()})
        .bind(4, since)
        .run();
}

void AccountStore::note_session_off(int16_t channel) {
    before_write();
    // Matching the pid leaves alone a row that another host process wrote for the same channel
    // number.
    sql::Statement(db_, "DELETE FROM sessions_on WHERE channel = ? AND host_pid = ?")
        .bind(1, int64_t{channel})
        .bind(2, int64_t{getpid()})
        .run();
}

// Read without the write lock, so the answer can be out of date at once; remove makes its own
// check under the lock.
std::optional<int16_t> AccountStore::channel_on(std::string_view user_id) const {
    return live_channel_of(db_, user_id);
}

}  // namespace bbshost
