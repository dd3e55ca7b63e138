// channels.h - the host's channels: the session table, the channel groups and
// the account record of the user on each channel, behind the host data of
// bbs/host_session.h (session_table, channel_count, channel_groups,
// current_channel, current_user, current_account) and account_of_channel.
//
// Session status (SessionRecord.status) on the host:
//
//   0 SESSION_FREE       nobody on the channel; the account record is all zero
//   1 SESSION_CONNECTED  a caller is connected, telnet negotiation
//   2 SESSION_LOGIN      asked for user id and password
//   3 SESSION_CHECKING   the password is being checked (worker thread)
//   4 SESSION_MENU       logged on, in the host's own menu (state 0)
//   5 SESSION_IN_MODULE  logged on, inside module number `state`
//   6 SESSION_IN_FORM    logged on, in a full-screen form of module `state`
//   7 SESSION_LEAVING    turned away or logging off: output goes out, then the
//                        connection is closed; no longer charged
//
// Only 4, 5 and 6 are a logged-on user (is_logged_on). The account record of a
// channel holds the user from logon until the channel is freed.
//
// The arrays are set up once by setup_channels and stay in place until the
// next setup_channels or clear_channels, so module pointers into them hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbs/host_session.h"

namespace bbshost {

// Makes one channel per entry of GROUPS (channel c in group GROUPS[c]), every
// channel free; sets channel_count, session_table and channel_groups, and
// points current_* at channel 0 (or at a free dummy when there are none).
// Throws std::invalid_argument for more than 32767 channels.
void setup_channels(const std::vector<int16_t> &groups);
// Forgets every channel (channel_count 0; the data pointers null).
void clear_channels();

bool valid_channel(int16_t channel);
// The session record of CHANNEL. REQUIRES valid_channel(channel).
SessionRecord &session_of(int16_t channel);
// The account record of CHANNEL. REQUIRES valid_channel(channel).
AccountRecord &account_record_of(int16_t channel);

// True for the statuses of a logged-on user: 4, 5 and 6.
bool is_logged_on(int16_t status);

// Sets current_channel, current_user and current_account to CHANNEL's.
// REQUIRES valid_channel(channel).
void make_current(int16_t channel);

// What the host knows of a user who logs on.
struct UserLogon {
    std::string user_id{};    // at most USER_ID_SIZE - 1 characters are kept
    std::string class_name{}; // at most CLASS_NAME_SIZE - 1 characters are kept
    bool sysop = false;       // may use sysop functions: SESSION_FLAG_SYSOP
    bool rate_console = false;  // granted the rate console: ACCOUNT_FLAG_RATE_CONSOLE
    int16_t account_word = 0;   // the host's account word
};

// Fills CHANNEL's account record from USER and its session record for a user
// in the host's menu: status SESSION_MENU, state 0, sub-state 0, flags. The
// logon routines of the modules are not called here (modules/user_flow.h).
// REQUIRES valid_channel(channel).
void seat_user(int16_t channel, const UserLogon &user);

// Sets CHANNEL's status (SESSION_*). No effect for an invalid channel.
void set_session_status(int16_t channel, int16_t status);

// Clears CHANNEL's session record (status SESSION_FREE; channel and group
// kept) and its account record to zero, and forgets its command line.
void free_channel(int16_t channel);

// The user id on CHANNEL, empty when nobody is logged on there.
std::string user_id_of(int16_t channel);

}  // namespace bbshost
