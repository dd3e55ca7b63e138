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
// negative (logged on stderr).
#include <fmt/format.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/charge_backlog.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/password.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"
#include "velko/host/session.h"

namespace bbshost {
namespace {

AccountStore *g_store = nullptr;
Database *g_db = nullptr;  // the store's database, whose routine ends we follow
int g_listener = 0;
OutOfCreditHandler g_out_of_credit;

struct LastCharge {
    std::string user_id;
    int32_t amount = 0;
};
std::map<int16_t, LastCharge> g_last_charge;

// The charges kept; the first g_in_flight of them are written in the open
// routine's transaction and leave the list when it commits.
std::deque<ChargeRequest> g_kept;
size_t g_in_flight = 0;
// The charges the open routine made itself (kept when it rolls back), and
// the users it found out of credit (told once it commits).
std::vector<ChargeRequest> g_routine_charges;
std::vector<ChargeRequest> g_routine_out_of_credit;
std::string g_failure;  // why the open routine's charge failed

EventLoop::TimerId g_retry_timer = 0;
int64_t g_retry_wait = KEPT_RETRY_FIRST_MS;

constexpr const char *kOutOfCreditText =
    "\r\nYour credit has run out. Please top up your account; you are being logged off.\r\n";

void default_out_of_credit(int16_t channel, const std::string &user_id) {
    if (disconnect_requested(channel)) return;
    host_log(fmt::format("out of credit: channel {} user {}", channel, user_id));
    pending_output(channel) += kOutOfCreditText;
    flush_pending_output(channel);
    request_disconnect(channel);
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
    const int16_t channel = request.channel;
    if (!valid_channel(channel) || !is_logged_on(session_of(channel).status)) return;
    if (user_id_of(channel) != request.user_id) return;
    if (g_out_of_credit)
        g_out_of_credit(channel);
    else
        default_out_of_credit(channel, request.user_id);
}

// Writes REQUEST. Returns false (with g_failure set) when SQLite failed.
bool write_charge(const ChargeRequest &request, ChargeResult &result) {
    try {
        result = g_store->charge(request);
        return true;
    } catch (const std::exception &error) {
        g_failure = error.what();
        return false;
    }
}

void arm_retry() {
    EventLoop *loop = host_loop();
    if (!loop || g_retry_timer != 0 || g_kept.empty()) return;
    g_retry_timer = loop->add_timer(g_retry_wait, [] {
        g_retry_timer = 0;
        if (write_kept_charges()) return;
        g_retry_wait = std::min(g_retry_wait * 2, KEPT_RETRY_MAX_MS);
        arm_retry();
    });
}

// Writes the kept charges inside the open routine, before its own charges.
void write_kept_in_routine() {
    for (const ChargeRequest &request : g_kept) {
        ChargeResult result;
        if (!write_charge(request, result)) {
            g_db->fail_routine(g_failure);
            return;
        }
        if (result.outcome == ChargeOutcome::out_of_credit)
            g_routine_out_of_credit.push_back(request);
        else if (result.outcome == ChargeOutcome::no_account)
            host_log(fmt::format("KEPT CHARGE DROPPED: no account \"{}\" any more: {}",
                                 request.user_id, describe(request)));
    }
    g_in_flight = g_kept.size();
}

// After every outermost routine: its charges are on file, or kept.
void routine_ended(const Database::RoutineEnd &end) {
    if (end.saved()) {
        if (g_in_flight > 0) {
            const std::string oldest = g_kept.front().time;
            g_kept.erase(g_kept.begin(), g_kept.begin() + static_cast<long>(g_in_flight));
            host_log(fmt::format("KEPT CHARGES WRITTEN: {} charge(s), the oldest of {}; {} kept now",
                                 g_in_flight, oldest, g_kept.size()));
            g_in_flight = 0;
            g_retry_wait = KEPT_RETRY_FIRST_MS;
        }
        const auto told = std::move(g_routine_out_of_credit);
        g_routine_out_of_credit.clear();
        g_routine_charges.clear();
        g_failure.clear();
        for (const ChargeRequest &request : told) tell_out_of_credit(request);
        return;
    }
    g_in_flight = 0;
    g_routine_out_of_credit.clear();
    if (!g_routine_charges.empty()) {
        for (ChargeRequest &request : g_routine_charges) g_kept.push_back(std::move(request));
        host_log(fmt::format(
            "CHARGES KEPT: {} charge(s) could not be written ({}); {} kept in memory in all, "
            "written when the data files can be written again",
            g_routine_charges.size(), g_failure.empty() ? end.reason : g_failure, g_kept.size()));
    }
    g_routine_charges.clear();
    g_failure.clear();
    arm_retry();
}

void keep_now(const ChargeRequest &request) {
    g_kept.push_back(request);
    host_log(fmt::format(
        "CHARGES KEPT: 1 charge could not be written ({}); {} kept in memory in all, written "
        "when the data files can be written again",
        g_failure, g_kept.size()));
    g_failure.clear();
    arm_retry();
}

void forget_database() {
    if (g_db && g_listener) g_db->remove_routine_end_listener(g_listener);
    g_db = nullptr;
    g_listener = 0;
}

}  // namespace

void set_account_store(AccountStore *store) {
    if (g_store && !g_kept.empty()) {
        // The last chance: the store goes (the host is shutting down).
        write_kept_charges();
        for (const ChargeRequest &request : g_kept)
            host_log(fmt::format("UNWRITTEN CHARGE: {}", describe(request)));
    }
    if (g_retry_timer != 0) {
        if (EventLoop *loop = host_loop()) loop->cancel_timer(g_retry_timer);
        g_retry_timer = 0;
    }
    forget_database();
    g_kept.clear();
    g_in_flight = 0;
    g_routine_charges.clear();
    g_routine_out_of_credit.clear();
    g_retry_wait = KEPT_RETRY_FIRST_MS;
    g_store = store;
    g_last_charge.clear();
    if (store) {
        // The store works on the host's database (the active one).
        g_db = active_database();
        if (g_db) g_listener = g_db->add_routine_end_listener(routine_ended);
        // The first login of an unknown user id must not pay for making the
        // dummy hash (nor block the event loop doing so): make it now.
        dummy_password_hash();
    }
}
AccountStore *installed_account_store() { return g_store; }
void set_out_of_credit_handler(OutOfCreditHandler handler) { g_out_of_credit = std::move(handler); }

std::optional<int32_t> last_charge(int16_t channel) {
    if (channel < 0 || channel >= channel_count) return std::nullopt;
    auto it = g_last_charge.find(channel);
    if (it == g_last_charge.end()) return std::nullopt;
    const AccountRecord *account = account_of_channel(channel);
    if (!account || account->user_id[0] == 0 ||
        bounded_text(account->user_id, sizeof account->user_id) != it->second.user_id)
        return std::nullopt;
    return it->second.amount;
}

std::vector<ChargeRequest> kept_charges() { return {g_kept.begin(), g_kept.end()}; }
size_t kept_charge_count() { return g_kept.size(); }

bool write_kept_charges() {
    if (g_kept.empty()) return true;
    if (!g_store || !g_db || g_db->in_routine()) return false;
    if (!g_db->try_begin_routine()) {
        arm_retry();
        return false;
    }
    write_kept_in_routine();
    g_db->end_routine(true);  // routine_ended takes them off, or keeps them
    return g_kept.empty();
}

}  // namespace bbshost

using namespace bbshost;

extern "C" int16_t charge_channel(int16_t channel, int32_t amount, int16_t flag, int16_t kind) {
    trace_callf("charge_channel", "{} {} {} {}", channel, amount, flag, kind);
    if (!g_store || !valid_channel(channel) || !is_logged_on(session_of(channel).status)) return 0;
    const AccountRecord *account = account_of_channel(channel);
    if (!account || account->user_id[0] == 0) return 0;

    ChargeRequest request;
    request.user_id = bounded_text(account->user_id, sizeof account->user_id);
    request.class_name = bounded_text(account->class_name, sizeof account->class_name);
    request.time = format_moment(host_clock().time_of_day());
    request.channel = channel;
    request.channel_group = channel_groups ? channel_groups[channel] : 0;
    request.amount = amount;
    request.flag = flag == 1 ? 1 : 0;
    request.kind = kind;

    const bool in_routine = g_db && g_db->in_routine();
    if (amount > 0) {
        // Kept charges go first, in this routine's transaction.
        if (in_routine && !g_kept.empty() && g_in_flight == 0 && !g_db->routine_failed())
            write_kept_in_routine();
        if (in_routine && g_db->routine_failed()) {
            // The routine rolls back: its charges are kept when it ends.
            g_routine_charges.push_back(request);
            g_last_charge[channel] = {request.user_id, amount};
            return 1;
        }
    }

    ChargeResult result;
    if (!write_charge(request, result)) {
        host_log(fmt::format("charge_channel: channel {} user {}: {}", channel, request.user_id,
                             g_failure));
        if (amount <= 0) return 0;
        g_last_charge[channel] = {request.user_id, amount};
        if (in_routine) {
            g_db->fail_routine(g_failure);
            g_routine_charges.push_back(request);
        } else {
            keep_now(request);
        }
        return 1;
    }
    switch (result.outcome) {
    case ChargeOutcome::no_account:
        host_log(fmt::format("charge_channel: channel {}: no account \"{}\"", channel, request.user_id));
        return 0;
    case ChargeOutcome::refused:
        host_log(fmt::format("charge_channel: channel {} user {}: negative amount {} refused",
                   channel, request.user_id, amount));
        return 0;
    case ChargeOutcome::out_of_credit:
        g_last_charge[channel] = {request.user_id, amount};
        if (in_routine) {
            g_routine_charges.push_back(request);
            g_routine_out_of_credit.push_back(request);
        } else {
            tell_out_of_credit(request);
        }
        return 1;
    case ChargeOutcome::charged:
        g_last_charge[channel] = {request.user_id, amount};
        if (in_routine && amount > 0) g_routine_charges.push_back(request);
        return 1;
    }
    return 0;
}
