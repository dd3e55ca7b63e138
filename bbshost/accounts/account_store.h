// account_store.h - the host's user accounts in host.db: adding, finding,
// listing and crediting accounts, password checks, the account record a
// session starts from, and the charges of charge_channel.
//
// The store works on the host's one SQLite connection (Database) and does not
// own it. Before each write it calls the database's will_write(), so the write
// joins the transaction of the module routine that is running, and
// it makes each change of several rows (balance and ledger row) whole: on its
// own a transaction of its own; inside a routine's open write transaction it
// adds nothing (no SAVEPOINT), and a change that fails half-way makes the
// whole routine roll back.
//
// Threads: use a store on the thread that owns the connection. The one
// exception is the password check at login, split for that: login_hash() on
// the owner's thread, then verify_password_hash() (password.h) on any thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/accounts/ledger.h"
#include "bbshost/records/database.h"
#include "bbs/host_session.h"

namespace bbshost {

struct Account {
    std::string user_id;        // as typed when added
    std::string class_name;     // the stored class
    bool sysop = false;         // may use sysop functions -> SESSION_FLAG_SYSOP
    bool rate_console = false;  // may use a rate console -> ACCOUNT_FLAG_RATE_CONSOLE
    int16_t account_word = 0;
    int64_t balance = 0;
    std::string created;        // "YYYY-MM-DD HH:MM:SS"
};

struct NewAccount {
    std::string user_id;
    std::string class_name;     // must be a valid class name; upper-cased when stored
    std::string password;       // hashed; never stored
    bool sysop = false;
    bool rate_console = false;
    int64_t balance = 0;        // starting credits
};

// What `account set` changes; an empty field stays as it is.
struct AccountChange {
    std::optional<std::string> class_name;  // a valid class name; stored upper case
    std::optional<bool> sysop;
    std::optional<bool> rate_console;
};

// A locked account: it cannot log on until unlocked.
struct AccountLock {
    std::string reason;  // the sysop's words, shown to the sysop only
    std::string since;   // host time, "YYYY-MM-DD HH:MM:SS"
};

enum class CreditOutcome {
    credited,    // the balance was changed and a ledger row written
    no_account,  // nothing written
    below_zero,  // the balance would go below zero and that was not allowed: nothing written
};

struct CreditResult {
    CreditOutcome outcome = CreditOutcome::no_account;
    int64_t balance = 0;  // after the credit; for below_zero, the balance as it is
};

enum class RemoveOutcome {
    removed,     // the account (and its lock) is gone; its ledger rows stay
    no_account,
    logged_on,   // a running host has the user on a channel: nothing removed
};

struct RemoveResult {
    RemoveOutcome outcome = RemoveOutcome::no_account;
    int16_t channel = -1;  // for logged_on, the channel the user is on
};

// One charge of charge_channel, with everything its ledger row records.
struct ChargeRequest {
    std::string user_id;
    std::string class_name;  // the class the session is charged as
    std::string time;        // host clock, "YYYY-MM-DD HH:MM:SS"
    int16_t channel = 0;
    int16_t channel_group = 0;
    int32_t amount = 0;      // 0 or more
    int16_t flag = 0;        // 1: post-paid, the balance may go below zero
    int16_t kind = CHARGE_TIME;
};

enum class ChargeOutcome {
    charged,        // the whole amount was taken (an amount of 0 takes nothing)
    out_of_credit,  // a pre-paid balance did not cover it: what there was was taken
    no_account,     // no account of that user id: nothing written
    refused,        // a negative amount: nothing written
};

struct ChargeResult {
    ChargeOutcome outcome = ChargeOutcome::no_account;
    int64_t charged = 0;   // taken from the balance
    int64_t balance = 0;   // after the charge
    bool locked = false;   // the account is locked (account_locks): charged all the same
};

// What a running host knows of the balances beyond host.db (see
// AccountStore::set_balance_overlay).
class BalanceOverlay {
public:
    virtual ~BalanceOverlay() = default;
    // The live balance of USER_ID, when the host keeps one.
    virtual std::optional<int64_t> balance_of(std::string_view user_id) const = 0;
    // USER_ID's account was changed in host.db (a credit, a lock, a removal).
    virtual void refresh(std::string_view user_id) = 0;
    // Carries every charge on file into host.db's ledger now (before the
    // ledger is read), as far as it can within a short wait.
    virtual void fold_now() = 0;
};

class AccountStore {
public:
    // Works on DATABASE, whose account tables must exist at the current
    // version (check_account_schema; throws AccountError otherwise).
    explicit AccountStore(Database &database);
    ~AccountStore();
    AccountStore(const AccountStore &) = delete;
    AccountStore &operator=(const AccountStore &) = delete;

    // Adds ACCOUNT, created at host time CREATED. Throws AccountError when the
    // user id, class name or password is not valid, or the user id is taken
    // (in any case). Does not check that the class exists: the caller does.
    void add(const NewAccount &account, std::string_view created);

    // The account of USER_ID (any case), or nothing; in a running host with
    // the live balance (set_balance_overlay).
    std::optional<Account> find(std::string_view user_id) const;
    // The same as host.db holds it (for a change made to it).
    std::optional<Account> find_stored(std::string_view user_id) const;
    // The balance of USER_ID (any case) as find() gives it (the live one
    // while the host keeps it), through one statement kept for the life of
    // the store: for reading many at once (the web console's who-is-on).
    // Nothing when there is no such account.
    std::optional<int64_t> balance_of(std::string_view user_id);
    // Every account, ordered by user id ignoring case.
    std::vector<Account> list() const;

    // Adds AMOUNT (negative takes away) to the balance of USER_ID and writes a
    // ledger row of kind LEDGER_CREDIT at host time TIME. Returns the new
    // balance, or nothing (and writes nothing) when there is no such account.
    std::optional<int64_t> credit(std::string_view user_id, int64_t amount, std::string_view time);

    // Stores CLASS_NAME and ACCOUNT_WORD in USER_ID's account. Returns false
    // when there is no such account.
    bool set_class(std::string_view user_id, std::string_view class_name, int16_t account_word);

    // Replaces USER_ID's password. Returns false when there is no such
    // account; throws AccountError for a password that cannot be used.
    bool set_password(std::string_view user_id, std::string_view password);

    // Stores HASH (made by hash_password, password.h) as USER_ID's password:
    // for a caller that hashes off the event loop. Returns false when there
    // is no such account.
    bool set_password_hash(std::string_view user_id, std::string_view hash);

    // The hash to check a login of USER_ID against: the account's, or
    // dummy_password_hash() when there is no such account (or the id is not
    // valid), so both cases take one hash's time.
    std::string login_hash(std::string_view user_id) const;
    // login_hash then verify_password_hash: true only for an existing account
    // and its password.
    bool verify_password(std::string_view user_id, std::string_view password) const;

    // The account record a session of USER_ID starts from: zero-filled, then
    // user id, class name, flags (ACCOUNT_FLAG_RATE_CONSOLE) and account word.
    // Nothing when there is no such account.
    std::optional<AccountRecord> account_record(std::string_view user_id) const;

    // ---- the running host's balances ----------------------------------
    // A running host charges in memory (live_balances.h) and folds into
    // host.db later: with its overlay set, find() and list() give the live
    // balance of a user it has charged, and every change the store makes to
    // an account tells the overlay. Every change is also noted in the table
    // account_changes, so that a host running in another process learns of
    // it. Null: none (the command line's).
    void set_balance_overlay(BalanceOverlay *overlay) { overlay_ = overlay; }
    // The data folder (host.db's).
    std::filesystem::path folder() const { return database_.path().parent_path(); }

    // ---- upkeep (account_upkeep.cpp) ----------------------------------
    // Each is one change of its own, safe while a host runs on the same
    // folder: the rows it depends on are read under the write lock.

    // credit() with a floor: when BELOW_ZERO_ALLOWED is false, a credit (a
    // negative AMOUNT) that would leave the balance below zero writes
    // nothing. Throws AccountError when the balance would overflow.
    CreditResult credit_checked(std::string_view user_id, int64_t amount, std::string_view time,
                                bool below_zero_allowed);

    // Applies CHANGE to USER_ID's account; a new class clears the account
    // word. Returns false when there is no such account. Throws AccountError
    // for a class name that is not valid (whether the class exists is the
    // caller's to check).
    bool change(std::string_view user_id, const AccountChange &change);

    // Locks USER_ID's account with REASON at host time TIME (a lock already
    // there gets the new reason). Returns false when there is no such account.
    bool lock(std::string_view user_id, std::string_view reason, std::string_view time);
    // Removes the lock. Returns false when the account was not locked.
    bool unlock(std::string_view user_id);
    // The lock of USER_ID, or nothing.
    std::optional<AccountLock> lock_of(std::string_view user_id) const;

    // Removes USER_ID's account unless a running host has the user on.
    RemoveResult remove(std::string_view user_id);

    // The host's record of who is on (the table sessions_on): a logon of
    // USER_ID to CHANNEL at host time SINCE, and the end of CHANNEL's
    // session. Each row carries this process's id.
    void note_session_on(int16_t channel, std::string_view user_id, std::string_view since);
    void note_session_off(int16_t channel);
    // The channel on which a running host has USER_ID logged on, if any. Rows
    // of a host process that is gone do not count.
    std::optional<int16_t> channel_on(std::string_view user_id) const;

    // The ledger rows FILTER admits, oldest first (in a running host, after
    // folding what the charge journal holds).
    std::vector<LedgerRow> ledger(const LedgerFilter &filter) const;

    sqlite3 *connection() const { return db_; }

private:
    void before_write() const;
    // Notes USER_ID in account_changes (inside the change's transaction).
    void note_change(std::string_view user_id);
    // Tells the overlay, once the change is made.
    void tell_overlay(std::string_view user_id);

    Database &database_;
    sqlite3 *db_;
    BalanceOverlay *overlay_ = nullptr;
    std::unique_ptr<sql::Statement> balance_query_;  // balance_of's, made at its first call
};

// The session flags an account's privileges give at logon (SESSION_FLAG_SYSOP).
int16_t session_flags_of(const Account &account);

}  // namespace bbshost
