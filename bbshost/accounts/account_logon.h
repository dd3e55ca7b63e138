// account_logon.h - what the session layer seats on a channel when a user of
// the account store logs on (sessions/channels.h seat_user), and the checks
// a logon passes.
#pragma once

#include <optional>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

// The logon of ACCOUNT: user id, stored class, privileges (sysop ->
// SESSION_FLAG_SYSOP, rate console -> ACCOUNT_FLAG_RATE_CONSOLE) and account
// word.
UserLogon user_logon_of(const Account &account);

// After the modules' logon routines: the line that turns away the user on
// CHANNEL when the class the user is on now (after any remap) is pre-paid and
// the balance in the installed account store cannot pay one minute at the
// per-minute price a module announced for the channel ("Your balance of 3
// credits does not cover one minute (16 credits)."). Nothing when the user
// may stay: no price was announced, the price is 0, the class is post-paid,
// the balance covers it, or no store is installed.
std::optional<std::string> balance_refusal(int16_t channel);

// The channel other than CHANNEL on which USER_ID (any case) is logged on,
// if any.
std::optional<int16_t> other_channel_of(std::string_view user_id, int16_t channel);

}  // namespace bbshost
