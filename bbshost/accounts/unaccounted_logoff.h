// unaccounted_logoff.h - nobody stays on without an account to charge. When
// a charge finds that the caller's account has been deleted, or locked
// (`bbshost account delete`, `account lock` on the command line while the
// host runs), the host tells the caller why and logs the call off: the
// channel is no longer charged from that moment on, and the console log
// names the channel, the user and why.
#pragma once

#include <cstdint>
#include <string>

namespace bbshost {

class AccountStore;

enum class Unaccounted {
    deleted,  // no account of the user id any more: the charge took nothing
    locked,   // the account is locked: the charge was made, and is the last
};

// What the caller is told, for each case.
inline constexpr const char *ACCOUNT_DELETED_TEXT =
    "\r\nYour account has been closed by the sysop; you are being logged off.\r\n";
inline constexpr const char *ACCOUNT_LOCKED_TEXT =
    "\r\nYour account has been locked by the sysop; you are being logged off.\r\n";

// Tells USER_ID on CHANNEL why and asks for the disconnect (request_disconnect:
// the channel's status leaves the charged ones at once). Inside a module
// routine the text goes out with the routine's output and the call ends
// after it, as for turn_away_user. STORE (may be null) gives the lock's
// reason for the console log. Nothing when the user is no longer on CHANNEL
// or is leaving already.
void log_off_unaccounted(int16_t channel, const std::string &user_id, Unaccounted why, AccountStore *store);

}  // namespace bbshost
