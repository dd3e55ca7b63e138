// charge_binding.cpp - charge_channel, the module's charge service: finds the
// user on the channel (account_of_channel), charges the account store at the
// host clock's time, and calls the out-of-credit hook.
//
// The arguments: CHANNEL the channel charged; AMOUNT the credits to take (0 or
// more); FLAG 1 for a post-paid user whose balance may go below zero, 0 for a
// pre-paid one; KIND what is charged (CHARGE_TIME, or any other value, which is
// recorded as it is). Result 1 when a user was charged (also in part, when out
// of credit), 0 when nobody is logged on there, no account of that user id
// exists, the amount is negative or the database failed (logged on stderr).
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/password.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"
#include "velko/host/session.h"

namespace bbshost {
namespace {

AccountStore *g_store = nullptr;
OutOfCreditHandler g_out_of_credit;

struct LastCharge {
    std::string user_id;
    int32_t amount = 0;
};
std::map<int16_t, LastCharge> g_last_charge;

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

}  // namespace

void set_account_store(AccountStore *store) {
    g_store = store;
    g_last_charge.clear();
    // The first login of an unknown user id must not pay for making the dummy
    // hash (nor block the event loop doing so): make it now, at start-up.
    if (store) dummy_password_hash();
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

    ChargeResult result;
    try {
        result = g_store->charge(request);
    } catch (const std::exception &error) {
        host_log(fmt::format("charge_channel: channel {} user {}: {}", channel, request.user_id,
                   error.what()));
        return 0;
    }
    switch (result.outcome) {
    case ChargeOutcome::no_account:
        fmt::print(stderr, "charge_channel: channel {}: no account \"{}\"\n", channel,
                   request.user_id);
        return 0;
    case ChargeOutcome::refused:
        host_log(fmt::format("charge_channel: channel {} user {}: negative amount {} refused",
                   channel, request.user_id, amount));
        return 0;
    case ChargeOutcome::out_of_credit:
        g_last_charge[channel] = {request.user_id, amount};
        if (g_out_of_credit)
            g_out_of_credit(channel);
        else
            default_out_of_credit(channel, request.user_id);
        return 1;
    case ChargeOutcome::charged:
        g_last_charge[channel] = {request.user_id, amount};
        return 1;
    }
    return 0;
}
