// charge_binding.cpp - charge_channel, the module's charge service: finds the
// user on the channel (account_of_channel), charges the account store at the
// host clock's time, and calls the out-of-credit hook once the charge is on
// file. Charges that cannot be written are kept (charge_backlog.h).
//
// The arguments: CHANNEL the channel charged; AMOUNT the credits to take (0 or
// more); FLAG 1 for a post-paid user whose balance may go below zero, 0 for a
// pre-paid one; KIND what is charged (CHARGE_TIME, or any other value, which is
// recorded as it is). Result 1 when a user was charged (also in part, when out
// of credit) or the charge is kept to be written later; 0 when nobody is
// logged on there, no account of that user id exists or the amount is
// negative (logged on stderr). A caller whose account is gone, or locked, is
// logged off (unaccounted_logoff.h).
#include <fmt/format.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/charge_backlog.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/password.h"
#include "bbshost/accounts/unaccounted_logoff.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

struct LastCharge {
    std::string user_id;
    int32_t amount = 0;
};

struct ChargeService final : ServiceState {
    AccountStore *store = nullptr;
    Database *db = nullptr;  // the store's database, whose routine ends we follow
    int listener = 0;
    OutOfCreditHandler out_of_credit;
    ChargeObserver charge_observer;
    std::map<int16_t, LastCharge> last_charge;
    // The charges kept; the first in_flight of them are written in the open
    // routine's transaction and leave the list when it commits.
    std::deque<ChargeRequest> kept;
    size_t in_flight = 0;
    // The charges the open routine made itself (kept when it rolls back), and
    // the users it found out of credit (told once it commits).
    std::vector<ChargeRequest> routine_charges;
    std::vector<ChargeRequest> routine_out_of_credit;
    std::string failure;  // why the open routine's charge failed
    EventLoop::TimerId retry_timer = 0;
    int64_t retry_wait = KEPT_RETRY_FIRST_MS;
    // The last charge moment formatted, and the time of day it is for.
    CivilTime moment_time;
    std::string moment_text;

    // The host stops: the kept charges get their last chance.
    void close() override { set_account_store(nullptr); }
};

ChargeService &charges() { return host_context().get<ChargeService>(Service::charges); }

constexpr const char *kOutOfCreditText =
    "\r\nYour credit has run out. Please top up your account; you are being logged off.\r\n";

void default_out_of_credit(int16_t channel, const std::string &user_id) {
    if (disconnect_requested(channel)) return;
    host_log(fmt::format("out of credit: channel {} user {}", channel, user_id));
    pending_output(channel) += kOutOfCreditText;
    flush_pending_output(channel);
    request_disconnect(channel);
}

// The moment of a charge as the ledger writes it. A tick charges every
// caller at one moment: the text is made once for it.
const std::string &charge_moment() {
    ChargeService &cs = charges();
    const CivilTime now = host_clock().time_of_day();
    if (cs.moment_text.empty() || now != cs.moment_time) {
        cs.moment_text = format_moment(now);
        cs.moment_time = now;
    }
    return cs.moment_text;
}

std::string bounded_text(const char *text, size_t size) {
    return std::string(text, strnlen(text, size));
}

std::string describe(const ChargeRequest &r) {
    return fmt::format("{} channel {} user {} class {} group {} amount {} flag {} kind {}", r.time,
                       r.channel, r.user_id, r.class_name, r.channel_group, r.amount, r.flag,
                       r.kind);
}

// Tells the user of a charge found out of credit, when that user is still on
// the channel charged.
void tell_out_of_credit(const ChargeRequest &request) {
    ChargeService &cs = charges();
    const int16_t channel = request.channel;
    if (!valid_channel(channel) || !is_logged_on(session_of(channel).status)) return;
    if (user_id_of(channel) != request.user_id) return;
    if (cs.out_of_credit)
        cs.out_of_credit(channel);
    else
        default_out_of_credit(channel, request.user_id);
}

// Writes REQUEST. Returns false (with charges().failure set) when SQLite failed.
bool write_charge(const ChargeRequest &request, ChargeResult &result) {
    ChargeService &cs = charges();
    try {
        result = cs.store->charge(request);
        return true;
    } catch (const std::exception &error) {
        cs.failure = error.what();
        return false;
    }
}

void write_kept_in_routine();
void write_kept_then(const std::function<void(bool)> &done);

void arm_retry() {
    ChargeService &cs = charges();
    EventLoop *loop = host_loop();
    if (!loop || cs.retry_timer != 0 || cs.kept.empty()) return;
    cs.retry_timer = loop->add_timer(cs.retry_wait, [] {
        charges().retry_timer = 0;
        write_kept_then([](bool written) {
            if (written) return;
            ChargeService &cs = charges();
            cs.retry_wait = std::min(cs.retry_wait * 2, KEPT_RETRY_MAX_MS);
            arm_retry();
        });
    });
}

// Opens a routine of their own for the kept charges and writes them in it:
// true when it did (the caller ends it, and routine_ended takes them off or
// keeps them); false when none are kept, no routine may begin here, or the
// files are busy (a retry is then armed).
bool begin_kept_routine() {
    ChargeService &cs = charges();
    if (cs.kept.empty() || !cs.store || !cs.db || cs.db->in_routine()) return false;
    if (!cs.db->try_begin_routine()) {
        arm_retry();
        return false;
    }
    write_kept_in_routine();
    return true;
}

// Writes the kept charges as write_kept_charges does, and calls DONE with
// whether none are kept afterwards: at once, or, when the commit goes to the
// commit thread, once it has ended (nothing on the loop waits for it).
void write_kept_then(const std::function<void(bool)> &done) {
    if (!begin_kept_routine()) return done(charges().kept.empty());
    charges().db->end_routine_then([done](const Database::RoutineEnd &) { done(charges().kept.empty()); });
}

// Writes the kept charges inside the open routine, before its own charges.
void write_kept_in_routine() {
    ChargeService &cs = charges();
    for (const ChargeRequest &request : cs.kept) {
        ChargeResult result;
        if (!write_charge(request, result)) {
            cs.db->fail_routine(cs.failure);
            return;
        }
        if (result.outcome == ChargeOutcome::out_of_credit)
            cs.routine_out_of_credit.push_back(request);
        else if (result.outcome == ChargeOutcome::no_account)
            host_log(fmt::format("KEPT CHARGE DROPPED: no account \"{}\" any more: {}",
                                 request.user_id, describe(request)));
    }
    cs.in_flight = cs.kept.size();
}

// After every outermost routine: its charges are on file, or kept.
void routine_ended(const Database::RoutineEnd &end) {
    ChargeService &cs = charges();
    if (end.saved()) {
        if (cs.in_flight > 0) {
            const std::string oldest = cs.kept.front().time;
            cs.kept.erase(cs.kept.begin(), cs.kept.begin() + static_cast<long>(cs.in_flight));
            host_log(fmt::format("KEPT CHARGES WRITTEN: {} charge(s), the oldest of {}; {} kept now",
                                 cs.in_flight, oldest, cs.kept.size()));
            cs.in_flight = 0;
            cs.retry_wait = KEPT_RETRY_FIRST_MS;
        }
        const auto told = std::move(cs.routine_out_of_credit);
        cs.routine_out_of_credit.clear();
        cs.routine_charges.clear();
        cs.failure.clear();
        for (const ChargeRequest &request : told) tell_out_of_credit(request);
        return;
    }
    cs.in_flight = 0;
    cs.routine_out_of_credit.clear();
    if (!cs.routine_charges.empty()) {
        for (ChargeRequest &request : cs.routine_charges) cs.kept.push_back(std::move(request));
        host_log(fmt::format(
            "CHARGES KEPT: {} charge(s) could not be written ({}); {} kept in memory in all, "
            "written when the data files can be written again",
            cs.routine_charges.size(), cs.failure.empty() ? end.reason : cs.failure, cs.kept.size()));
    }
    cs.routine_charges.clear();
    cs.failure.clear();
    arm_retry();
}

void keep_now(const ChargeRequest &request) {
    ChargeService &cs = charges();
    cs.kept.push_back(request);
    host_log(fmt::format(
        "CHARGES KEPT: 1 charge could not be written ({}); {} kept in memory in all, written "
        "when the data files can be written again",
        cs.failure, cs.kept.size()));
    cs.failure.clear();
    arm_retry();
}

void forget_database() {
    ChargeService &cs = charges();
    if (cs.db && cs.listener) cs.db->remove_routine_end_listener(cs.listener);
    cs.db = nullptr;
    cs.listener = 0;
}

}  // namespace

void set_account_store(AccountStore *store) {
    ChargeService &cs = charges();
    if (cs.store && !cs.kept.empty()) {
        // The last chance: the store goes (the host is shutting down).
        write_kept_charges();
        for (const ChargeRequest &request : cs.kept)
            host_log(fmt::format("UNWRITTEN CHARGE: {}", describe(request)));
    }
    if (cs.retry_timer != 0) {
        if (EventLoop *loop = host_loop()) loop->cancel_timer(cs.retry_timer);
        cs.retry_timer = 0;
    }
    forget_database();
    cs.kept.clear();
    cs.in_flight = 0;
    cs.routine_charges.clear();
    cs.routine_out_of_credit.clear();
    cs.retry_wait = KEPT_RETRY_FIRST_MS;
    cs.store = store;
    cs.last_charge.clear();
    if (store) {
        // The store works on the host's database (the active one).
        cs.db = active_database();
        if (cs.db) cs.listener = cs.db->add_routine_end_listener(routine_ended);
        // The first login of an unknown user id must not pay for making the
        // dummy hash (nor block the event loop doing so): make it now.
        dummy_password_hash();
    }
}
AccountStore *installed_account_store() { return charges().store; }
void set_out_of_credit_handler(OutOfCreditHandler handler) { charges().out_of_credit = std::move(handler); }
void set_charge_observer(ChargeObserver observer) { charges().charge_observer = std::move(observer); }

std::optional<int32_t> last_charge(int16_t channel) {
    ChargeService &cs = charges();
    if (channel < 0 || channel >= channel_count) return std::nullopt;
    auto it = cs.last_charge.find(channel);
    if (it == cs.last_charge.end()) return std::nullopt;
    const AccountRecord *account = account_of_channel(channel);
    if (!account || account->user_id[0] == 0 ||
        bounded_text(account->user_id, sizeof account->user_id) != it->second.user_id)
        return std::nullopt;
    return it->second.amount;
}

std::vector<ChargeRequest> kept_charges() {
    const std::deque<ChargeRequest> &kept = charges().kept;
    return {kept.begin(), kept.end()};
}
size_t kept_charge_count() { return charges().kept.size(); }

bool write_kept_charges() {
    if (begin_kept_routine()) charges().db->end_routine(true);
    return charges().kept.empty();
}

}  // namespace bbshost

using namespace bbshost;

extern "C" int16_t charge_channel(int16_t channel, int32_t amount, int16_t flag, int16_t kind) {
    ChargeService &cs = charges();
    trace_callf("charge_channel", "{} {} {} {}", channel, amount, flag, kind);
    if (!cs.store || !valid_channel(channel) || !is_logged_on(session_of(channel).status)) return 0;
    const AccountRecord *account = account_of_channel(channel);
    if (!account || account->user_id[0] == 0) return 0;

    ChargeRequest request;
    request.user_id = bounded_text(account->user_id, sizeof account->user_id);
    request.class_name = bounded_text(account->class_name, sizeof account->class_name);
    request.time = charge_moment();
    request.channel = channel;
    request.channel_group = channel_groups ? channel_groups[channel] : 0;
    request.amount = amount;
    request.flag = flag == 1 ? 1 : 0;
    request.kind = kind;

    const bool in_routine = cs.db && cs.db->in_routine();
    if (amount >= 0) {
        // Kept charges go first, in this routine's transaction.
        if (in_routine && !cs.kept.empty() && cs.in_flight == 0 && !cs.db->routine_failed())
            write_kept_in_routine();
        if (in_routine && cs.db->routine_failed()) {
            // The routine rolls back: its charges are kept when it ends.
            cs.routine_charges.push_back(request);
            cs.last_charge[channel] = {request.user_id, amount};
            return 1;
        }
    }

    ChargeResult result;
    if (!write_charge(request, result)) {
        host_log(fmt::format("charge_channel: channel {} user {}: {}", channel, request.user_id,
                             cs.failure));
        if (amount < 0) return 0;
        cs.last_charge[channel] = {request.user_id, amount};
        if (in_routine) {
            cs.db->fail_routine(cs.failure);
            cs.routine_charges.push_back(request);
        } else {
            keep_now(request);
        }
        return 1;
    }
    if (cs.charge_observer &&
        (result.outcome == ChargeOutcome::charged || result.outcome == ChargeOutcome::out_of_credit))
        cs.charge_observer(request, result);
    if (result.locked) log_off_unaccounted(channel, request.user_id, Unaccounted::locked, cs.store);
    switch (result.outcome) {
    case ChargeOutcome::no_account:
        log_off_unaccounted(channel, request.user_id, Unaccounted::deleted, cs.store);
        return 0;
    case ChargeOutcome::refused:
        host_log(fmt::format("charge_channel: channel {} user {}: negative amount {} refused",
                   channel, request.user_id, amount));
        return 0;
    case ChargeOutcome::out_of_credit:
        cs.last_charge[channel] = {request.user_id, amount};
        if (in_routine) {
            cs.routine_charges.push_back(request);
            cs.routine_out_of_credit.push_back(request);
        } else {
            tell_out_of_credit(request);
        }
        return 1;
    case ChargeOutcome::charged:
        cs.last_charge[channel] = {request.user_id, amount};
        if (in_routine) cs.routine_charges.push_back(request);
        return 1;
    }
    return 0;
}
