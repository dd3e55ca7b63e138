// caller_login.cpp - the login dialogue: user id, password, the check on a
// worker thread, the throttle, and the logon into the host.
#include <fmt/format.h>

#include <cstring>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/net/caller.h"
#include "bbshost/net/net_server.h"
#include "bbshost/net/password_worker.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

void Caller::ask_user_id() {
    phase_ = Phase::user_id;
    editor_.clear();
    editor_.set_hidden(false);
    set_session_status(channel_, SESSION_LOGIN);
    connection_.send_text("User id: ");
}

void Caller::ask_password() {
    phase_ = Phase::password;
    editor_.clear();
    editor_.set_hidden(true);
    connection_.send_text("Password: ");
}

void Caller::check_password() {
    phase_ = Phase::checking;
    editor_.set_hidden(false);
    set_session_status(channel_, SESSION_CHECKING);
    LoginThrottle &throttle = server_.throttle();
    const int64_t now = RealTimers::now_ms();
    if (throttle.address_held(address_, now)) {
        wipe(password_);
        leave("\nToo many failed logins from your address. Please try again later.\n",
              "login refused: too many failed logins from " + address_);
        return;
    }
    // A held user id is checked against the hash nobody knows: the answer
    // and its time are those of any wrong password.
    std::string hash = throttle.user_held(user_id_, now) ? dummy_password_hash()
                                                         : server_.host().accounts().login_hash(user_id_);
    std::string password = password_;
    wipe(password_);
    // Pending on the holds from now until the answer: see check_login.
    server_.check_login(id_, user_id_, address_, std::move(hash), std::move(password));
}

void Caller::password_checked(bool matched) {
    if (phase_ != Phase::checking) return;
    std::optional<Account> account;
    if (matched) account = server_.host().accounts().find(user_id_);
    if (!account) {
        login_failed();
        return;
    }
    server_.throttle().record_success(user_id_);
    log_on(*account);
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
    connection_.send_text("\nLogin incorrect.\n");
    const int attempts = server_.throttle().policy().attempts_per_connection;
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
