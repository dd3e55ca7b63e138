// unaccounted_logoff.cpp - logging off a caller whose account is gone or
// locked (unaccounted_logoff.h).
#include "bbshost/accounts/unaccounted_logoff.h"

#include <fmt/format.h>

#include "bbshost/accounts/account_store.h"
#include "bbshost/core/host_core.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

// The lock's reason for the console log, when it can be read.
std::string lock_reason(AccountStore *store, const std::string &user_id) {
    if (!store) return {};
    try {
        if (std::optional<AccountLock> lock = store->lock_of(user_id))
            return fmt::format(" (locked since {}: {})", lock->since, lock->reason);
    } catch (const std::exception &) {
        // The log line goes out without the reason.
    }
    return {};
}

}  // namespace

void log_off_unaccounted(int16_t channel, const std::string &user_id, Unaccounted why, AccountStore *store) {
    if (!valid_channel(channel) || !is_logged_on(session_of(channel).status)) return;
    if (user_id_of(channel) != user_id || disconnect_requested(channel)) return;
    if (why == Unaccounted::deleted)
        host_log(fmt::format("account deleted: channel {} user {} is logged off; nothing more is charged", channel,
                             user_id));
    else
        host_log(fmt::format("account locked: channel {} user {} is logged off after this charge{}", channel,
                             user_id, lock_reason(store, user_id)));
    tell_and_disconnect(channel, why == Unaccounted::deleted ? ACCOUNT_DELETED_TEXT : ACCOUNT_LOCKED_TEXT);
}

}  // namespace bbshost
