// account_logon.h - what the session layer seats on a channel when a user of
// the account store logs on (sessions/channels.h seat_user).
#pragma once

#include "bbshost/accounts/account_store.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

// The logon of ACCOUNT: user id, stored class, privileges (sysop ->
// SESSION_FLAG_SYSOP, rate console -> ACCOUNT_FLAG_RATE_CONSOLE) and account
// word.
UserLogon user_logon_of(const Account &account);

}  // namespace bbshost
