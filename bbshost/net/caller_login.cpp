// caller_login.cpp - the login dialogue: user id, password, the check on a
// worker thread, the throttle, and the logon into the host.
#include <fmt/format.h>

#include <cstring>

#include "bbshost/accounts/account_logon.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/ssh_keys.h"
#include "bbshost/accounts/user_id.h"
#include "bbshost/core/host_core.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/accounts/password.h"
#include "bbshost/net/caller.h"
#include "bbshost/net/net_server.h"
#include "bbshost/net/password_worker.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

void Caller::ask_user_id() {
    phase_ = Phase::user_id;
    editor_.clear();
    editor_.set_hidden(false);
    set_session_status(channel_, SESSION_LOGIN);
    say("User id: ");
}

void Caller::ask_password() {
    phase_ = Phase::password;
    editor_.clear();
    editor_.set_hidden(true);
    say("Password: ");
}

namespace {

constexpr std::string_view kAddressHeldText =
    "\nToo many failed logins from your address. Please try again later.\n";
// The account store cannot answer: host.db locked by another process past
// the wait, or failing. Nothing is counted against the caller.
constexpr std::string_view kAccountsUnreadableText =
    "\nThe host cannot check your password just now. Please call again later.\n";

}  // namespace

void Caller::check_password() {
    phase_ = Phase::waiting;
    editor_.set_hidden(false);
    set_session_status(channel_, SESSION_CHECKING);
    if (server_.throttle().address_held(address_, RealTimers::now_ms())) {
        refuse_held_address();
        return;
    }
    // Behind the others from this address; the check may start at once.
    if (!server_.queue_check(id_, address_)) {
        // Counted as nothing: no failure, on the connection or the holds.
        wipe(password_);
        leave("\nToo many logins from your address are waiting to be checked. Please call again later.\n",
              fmt::format("login refused: {} logins from {} waiting to be checked already",
                          server_.options().throttle.waiting_checks_per_address, address_));
        return;
    }
    // A transport's login has no screen yet to say it on.
    if (phase_ == Phase::waiting && !connection_->authenticates()) say("\nChecking...\n");
}

bool Caller::start_check() {
    if (phase_ != Phase::waiting) return false;
    phase_ = Phase::checking;
    // A held user id is checked against the hash nobody knows: the answer
    // and its time are those of any wrong password.
    std::string hash;
    try {
        hash = server_.throttle().user_held(user_id_, RealTimers::now_ms())
                   ? dummy_password_hash()
                   : server_.host().accounts().login_hash(user_id_);
    } catch (const std::exception &e) {
        // The account store cannot answer (its file locked past the wait):
        // no check, nothing counted, and the next caller's turn comes.
        wipe(password_);
        leave(kAccountsUnreadableText, fmt::format("login refused: cannot read the account: {}", e.what()));
        return false;
    }
    std::string password = password_;
    wipe(password_);
    // Pending on the user id's hold from now until the answer: see check_login.
    server_.check_login(id_, user_id_, address_, std::move(hash), std::move(password));
    return true;
}

void Caller::refuse_held_address() {
    wipe(password_);
    leave(kAddressHeldText, "login refused: too many failed logins from " + address_);
}

void Caller::password_checked(bool matched) {
    if (phase_ != Phase::checking) return;
    std::optional<Account> account;
    try {
        if (matched) account = server_.host().accounts().find(user_id_);
    } catch (const std::exception &e) {
        leave(kAccountsUnreadableText, fmt::format("logon refused: cannot read the account: {}", e.what()));
        return;
    }
    if (!account) {
        login_failed();
        return;
    }
    server_.throttle().record_success(user_id_);
    login_accepted(*account);
}

void Caller::login_accepted(const Account &account) {
    if (!connection_->authenticates()) {
        admit(account);
        return;
    }
    user_id_ = account.user_id;
    phase_ = Phase::opening;
    set_session_status(channel_, SESSION_CHECKING);
    connection_->login_answer(true);
}

// ---- a transport's own login ------------------------------------------------

void Caller::connection_password(const std::string &user, std::string password) {
    if (phase_ != Phase::handshake) {
        wipe(password);
        return;
    }
    user_id_ = user;
    password_ = std::move(password);
    wipe(password);
    check_password();
}

bool Caller::connection_key_known(const std::string &user, const std::string &key) {
    if (phase_ != Phase::handshake) return false;
    try {
        return has_ssh_key(server_.host().database(), user, key);
    } catch (const std::exception &) {
        return false;  // the store cannot answer: the key is not taken
    }
}

void Caller::connection_key(const std::string &user) {
    if (phase_ != Phase::handshake) return;
    user_id_ = user;
    if (server_.throttle().address_held(address_, RealTimers::now_ms())) {
        refuse_held_address();
        return;
    }
    std::optional<Account> account;
    try {
        account = server_.host().accounts().find(user_id_);
    } catch (const std::exception &e) {
        leave(kAccountsUnreadableText, fmt::format("login refused: cannot read the account: {}", e.what()));
        return;
    }
    if (!account) {
        // The account went between the key's check and its proof.
        connection_->login_answer(false);
        return;
    }
    // A key cannot be guessed: it clears the id's failures as a right
    // password does.
    server_.throttle().record_success(user_id_);
    log("public key accepted");
    login_accepted(*account);
}

void Caller::connection_terminal(const std::string &term, int, int) {
    if (phase_ != Phase::opening || leaving()) return;
    // The window is the transport's; the type says whether ANSI is there.
    terminal_known(!term.empty() && term != "dumb");
}

// The account of the user id being logged on, read again; nothing (and the
// call ended with the reason) when it cannot be read or is gone.
std::optional<Account> Caller::account_still_there() {
    try {
        if (std::optional<Account> account = server_.host().accounts().find(user_id_)) return account;
    } catch (const std::exception &e) {
        leave(kAccountsUnreadableText, fmt::format("logon refused: cannot read the account: {}", e.what()));
        return std::nullopt;
    }
    leave("\nThis account is gone. Goodbye.\n", "logon refused: the account was deleted");
    return std::nullopt;
}

void Caller::terminal_opened() {
    const std::optional<Account> account = account_still_there();
    if (!account) return;
    phase_ = Phase::checking;
    admit(*account);
    resume_held();
}

// The checks between a right password and the logon: a locked account is
// refused (the reason goes to the console log only); a user id that is on
// another channel is asked whether to log that call off, when the host
// allows one logon per user id.
void Caller::admit(const Account &account) {
    std::optional<AccountLock> lock;
    try {
        lock = server_.host().accounts().lock_of(account.user_id);
    } catch (const std::exception &e) {
        leave(kAccountsUnreadableText, fmt::format("logon refused: cannot read the account's lock: {}", e.what()));
        return;
    }
    if (lock) {
        leave("\nThis account is locked. Please contact the sysop.\n",
              fmt::format("login refused: account locked since {}: {}", lock->since, lock->reason));
        return;
    }
    if (server_.host().config().limits.one_logon_per_user) {
        if (std::optional<int16_t> other = other_channel_of(account.user_id, channel_)) {
            older_channel_ = *other;
            phase_ = Phase::confirm;
            editor_.clear();
            set_session_status(channel_, SESSION_LOGIN);
            say(fmt::format("\nYou are on channel {}. Log that call off? (y/N) ", *other));
            return;
        }
    }
    log_on(account);
}

void Caller::answer_log_off(const std::string &line) {
    const size_t start = line.find_first_not_of(' ');
    const bool yes = start != std::string::npos && (line[start] == 'y' || line[start] == 'Y');
    const int16_t other = older_channel_;
    if (!yes) {
        leave(fmt::format("\nYou are logged on already, on channel {}; this call ends here. Goodbye.\n", other),
              fmt::format("logon refused: already on channel {}", other));
        return;
    }
    phase_ = Phase::checking;
    set_session_status(channel_, SESSION_CHECKING);
    if (valid_channel(other) && is_logged_on(session_of(other).status) && same_user_id(user_id_of(other), user_id_)) {
        log(fmt::format("logs off the older call on channel {}", other));
        pending_output(other) += fmt::format("\n\nYou have logged on again, on channel {}; this call is logged off.\n",
                                             channel_);
        flush_pending_output(other);
        request_disconnect(other);
        // A commit still running would hold the delivery back until it ends.
        server_.host().database().settle();
        deliver_queued();
    }
    // The older call's session ends on the loop; this runs after it.
    server_.later(id_, [](Caller &caller) { caller.older_call_ended(); });
}

void Caller::older_call_ended() {
    if (phase_ != Phase::checking || leaving()) return;
    const std::optional<Account> account = account_still_there();
    if (!account) return;
    if (std::optional<int16_t> other = other_channel_of(account->user_id, channel_);
        other && server_.host().config().limits.one_logon_per_user) {
        leave(fmt::format("\nThe call on channel {} could not be logged off. Please try again.\n", *other),
              fmt::format("logon refused: channel {} still has the user", *other));
        return;
    }
    admit(*account);
    resume_held();
}

void Caller::login_failed() {
    ++failures_;  // the holds have counted it already (check_login)
    log(fmt::format("login failed ({} on this connection, from {})", failures_, address_));
    phase_ = Phase::pausing;
    set_session_status(channel_, SESSION_LOGIN);
    pause_timer_ = server_.timers().add(server_.throttle().pause_after(failures_), [this] {
        pause_timer_ = 0;
        after_pause();
    });
}

void Caller::after_pause() {
    if (phase_ != Phase::pausing) return;
    const int attempts = server_.throttle().policy().attempts_per_connection;
    if (connection_->authenticates()) {
        // The transport says it its own way (and the caller may try again).
        if (attempts > 0 && failures_ >= attempts) {
            connection_->login_answer(false);
            leave("", fmt::format("dropped after {} failed logins", failures_));
            return;
        }
        phase_ = Phase::handshake;
        set_session_status(channel_, SESSION_CONNECTED);
        connection_->login_answer(false);
        return;
    }
    say("\nLogin incorrect.\n");
    if (attempts > 0 && failures_ >= attempts) {
        leave("Too many failed attempts. Goodbye.\n", fmt::format("dropped after {} failed logins", failures_));
        return;
    }
    ask_user_id();
    resume_held();
}

void Caller::log_on(const Account &account) {
    server_.timers().cancel(login_timer_);
    login_timer_ = 0;
    user_id_ = account.user_id;
    phase_ = Phase::online;
    seated_ = true;
    logging_on_ = true;
    menu_shown_ = false;
    LogonOutcome outcome;
    try {
        outcome = server_.host().log_on(channel_, account);
    } catch (const std::exception &e) {
        logging_on_ = false;
        leave("\nThe host cannot log you on just now. Please call again later.\n",
              fmt::format("logon failed: {}", e.what()));
        return;
    }
    // What the logon routines wrote is on file before the caller goes on.
    after_commit([outcome](Caller &caller) { caller.logged_on(outcome); });
}

void Caller::logged_on(const LogonOutcome &outcome) {
    logging_on_ = false;
    if (outcome.turned_away || leaving()) {
        // The disconnect request came while the logon routines ran; the
        // caller is leaving already.
        if (!leaving()) leave("", "turned away");
        return;
    }
    const AccountRecord &record = account_record_of(channel_);
    log(fmt::format("logon, class {}, group {}",
                    std::string(record.class_name, strnlen(record.class_name, sizeof record.class_name)), group_));
    last_input_ms_ = RealTimers::now_ms();
    arm_idle_timer();
    if (!menu_shown_ && session_of(channel_).status == SESSION_MENU) show_menu();
    resume_held();
}

}  // namespace bbshost
