// account_logon.cpp - an account as the session layer's logon, and the checks
// of a logon (account_logon.h).
#include "bbshost/accounts/account_logon.h"

#include <fmt/format.h>

#include <cstring>

#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/user_id.h"
#include "bbshost/messages/announced_price.h"

namespace bbshost {

// Builds the logon that the session layer is given from a stored account, then answers two
// questions a logon depends on. The balance check joins live channel state (session status,
// announced price, the record's class) with the stored balance; the other check walks the channels
// for a second session of the same user. Both pass over a channel that is not logged on.
UserLogon user_logon_of(const Account &account) {
    UserLogon logon;
    logon.user_id = account.user_id;
    logon.class_name = account.class_name;
    logon.sysop = account.sysop;
    logon.rate_console = account.rate_console;
    logon.account_word = account.account_word;
    return logon;
}

std::optional<std::string> balance_refusal(int16_t channel) {
    AccountStore *store = installed_account_store();
    if (!store || !valid_channel(channel) || !is_logged_on(session_of(channel).status)) return std::nullopt;
    const std::optional<int64_t> price = announced_price(channel);
    if (!price || *price <= 0) return std::nullopt;
    // The class comes from the session's record, not the account row, because a remap may have
    // moved the user.
    const AccountRecord &record = account_record_of(channel);
    char class_name[CLASS_NAME_SIZE] = {};
    std::memcpy(class_name, record.class_name, sizeof class_name - 1);
    // A class that is not found falls through and is checked as pre-paid.
    if (const HostClassRecord *found = find_class(class_name); found && (found->flags & CLASS_FLAG_POST_PAID))
        return std::nullopt;
    const std::optional<Account> account = store->find(user_id_of(channel));
    // With a price of 16, a balance of 16 stays and 15 is turned away.
    if (!account || account->balance >= *price) return std::nullopt;
    return fmt::format("Your balance of {} credit{} does not cover one minute ({} credit{}).", account->balance,
                       account->balance == 1 ? "" : "s", *price, *price == 1 ? "" : "s");
}

std::optional<int16_t> other_channel_of(std::string_view user_id, int16_t channel) {
    for (int16_t c = 0; c < channel_count; ++c) {
        if (c == channel || !is_logged_on(session_of(c).status)) continue;
        if (same_user_id(user_id_of(c), user_id)) return c;
    }
    return std::nullopt;
}

}  // namespace bbshost
