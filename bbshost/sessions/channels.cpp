// channels.cpp - the session table, channel groups and account records of
// channels.h, and the account_of_channel service.
#include "bbshost/sessions/channels.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/sessions/command_words.h"

namespace bbshost {
namespace {

// The channels of a host, and the binding's exported view of them: while the
// context is current, channel_count, session_table, channel_groups, the
// current_* and scan_* variables show this table; when it leaves, the values
// the module may have changed are taken back.
struct ChannelTable final : ServiceState {
    // Indexed by channel number, as are accounts and groups; the three have the same length.
    // session_table and current_user point into this vector, so it may only change size where
    // those pointers are set again, as setup_channels() does.
    std::vector<SessionRecord> sessions;
    std::vector<AccountRecord> accounts;
    std::vector<int16_t> groups;
    // What current_* point at when there is no channel, and what
    // account_of_channel gives for a channel number out of range.
    SessionRecord no_session{};
    AccountRecord no_account{};
    // The binding's variables while the context is not current.
    int16_t current = 0;
    // Both start at the dummies, so the first enter() gives current_user and current_account a
    // record to point at even before setup_channels() has run.
    SessionRecord *user = &no_session;
    AccountRecord *account = &no_account;
    int16_t scan = 0;
    SessionRecord *scan_user = nullptr;
    AccountRecord *scan_account = nullptr;

    void enter() override {
        channel_count = static_cast<int16_t>(sessions.size());
        // data() of an empty vector need not be null, so an empty table is given an explicit null.
        session_table = sessions.empty() ? nullptr : sessions.data();
        channel_groups = groups.empty() ? nullptr : groups.data();
        current_channel = current;
        current_user = user;
        current_account = account;
        scan_channel = scan;
        ::scan_user = scan_user;
        ::scan_account = scan_account;
    }
    void leave() override {
        // The values are saved before the globals are reset below; the other way round, the zeros
        // would be saved.
        current = current_channel;
        user = current_user;
        account = current_account;
        scan = scan_channel;
        // The members hide the globals of the same name inside this struct, hence the :: prefix.
        scan_user = ::scan_user;
        scan_account = ::scan_account;
        // With the globals reset, code that runs while this context is not current cannot reach
        // its records through them.
        channel_count = 0;
        session_table = nullptr;
        channel_groups = nullptr;
        current_channel = 0;
        current_user = nullptr;
        current_account = nullptr;
        scan_channel = 0;
        ::scan_user = nullptr;
        ::scan_account = nullptr;
    }
};

ChannelTable &table() { return host_context().get<ChannelTable>(Service::channels); }

// Zeroing the whole field first removes what was there and supplies the terminator. A text of 12
// characters for a field of 10 is cut to 9, and the last byte stays zero. SIZE must be at least 1,
// since size - 1 would wrap around at 0.
void copy_bounded(char *destination, size_t size, const std::string &text) {
    std::memset(destination, 0, size);
    std::memcpy(destination, text.data(), std::min(text.size(), size - 1));
}

void point_current_nowhere() {
    ChannelTable &t = table();
    // The dummies are writable through current_user and current_account, so they are zeroed again
    // each time they are put to use.
    std::memset(&t.no_session, 0, sizeof t.no_session);
    std::memset(&t.no_account, 0, sizeof t.no_account);
    current_channel = 0;
    current_user = &t.no_session;
    current_account = &t.no_account;
}

}  // namespace

void setup_channels(const std::vector<int16_t> &groups) {
    // The count has to fit channel_count, an int16_t. The check comes before any change, so a
    // throw leaves the present table as it was.
    if (groups.size() > 32767) throw std::invalid_argument(fmt::format("{} channels: at most 32767", groups.size()));
    ChannelTable &t = table();
    t.groups = groups;
    // assign() may move the array to new memory, so pointers to earlier records end here; the
    // exported pointers are set again below.
    t.sessions.assign(groups.size(), SessionRecord{});
    t.accounts.assign(groups.size(), AccountRecord{});
    for (size_t c = 0; c < groups.size(); ++c) {
        t.sessions[c].channel = static_cast<int16_t>(c);
        t.sessions[c].group = groups[c];
    }
    channel_count = static_cast<int16_t>(groups.size());
    session_table = t.sessions.empty() ? nullptr : t.sessions.data();
    channel_groups = t.groups.empty() ? nullptr : t.groups.data();
    scan_channel = 0;
    scan_user = nullptr;
    scan_account = nullptr;
    // Lines are kept by channel number and would otherwise be read by whoever gets the same number
    // in the new table.
    clear_command_lines();
    if (channel_count > 0)
        make_current(0);
    else
        point_current_nowhere();
}

void clear_channels() { setup_channels({}); }

bool valid_channel(int16_t channel) { return channel >= 0 && channel < static_cast<int16_t>(table().sessions.size()); }

// A negative channel becomes a huge size_t, so at() throws std::out_of_range for it as for one
// past the end. account_record_of() works the same way.
SessionRecord &session_of(int16_t channel) { return table().sessions.at(static_cast<size_t>(channel)); }
AccountRecord &account_record_of(int16_t channel) { return table().accounts.at(static_cast<size_t>(channel)); }

bool is_logged_on(int16_t status) {
    return status == SESSION_MENU || status == SESSION_IN_MODULE || status == SESSION_IN_FORM;
}

void make_current(int16_t channel) {
    current_channel = channel;
    current_user = &session_of(channel);
    current_account = &account_record_of(channel);
}

// Both records are zeroed before they are filled, so nothing of the channel's previous user shows
// through. Status goes straight to SESSION_MENU, whatever it was before.
void seat_user(int16_t channel, const UserLogon &user) {
    AccountRecord &account = account_record_of(channel);
    std::memset(&account, 0, sizeof account);
    copy_bounded(account.user_id, sizeof account.user_id, user.user_id);
    copy_bounded(account.class_name, sizeof account.class_name, user.class_name);
    account.flags = user.rate_console ? ACCOUNT_FLAG_RATE_CONSOLE : 0;
    account.account_word = user.account_word;

    SessionRecord &session = session_of(channel);
    // The group belongs to the channel and not to the user, so it is carried over the memset;
    // channel is simply written again.
    const int16_t group = session.group;
    std::memset(&session, 0, sizeof session);
    session.channel = channel;
    session.group = group;
    session.status = SESSION_MENU;
    session.state = 0;
    session.substate = 0;
    session.flags = user.sysop ? SESSION_FLAG_SYSOP : 0;
    // Words left from before the logon must not be read as the user's first commands.
    forget_command_line(channel);
}

void set_session_status(int16_t channel, int16_t status) {
    if (valid_channel(channel)) session_of(channel).status = status;
}

// An invalid channel is ignored. Zeroing the record also sets the status to SESSION_FREE, which is
// 0, while channel and group are put back as in seat_user().
void free_channel(int16_t channel) {
    if (!valid_channel(channel)) return;
    SessionRecord &session = session_of(channel);
    const int16_t group = session.group;
    std::memset(&session, 0, sizeof session);
    session.channel = channel;
    session.group = group;
    std::memset(&account_record_of(channel), 0, sizeof(AccountRecord));
    forget_command_line(channel);
}

std::string user_id_of(int16_t channel) {
    if (!valid_channel(channel)) return {};
    const AccountRecord &account = account_record_of(channel);
    // The length is bounded by the field, so a user_id that fills it without a terminator is still
    // read only to its end.
    return std::string(account.user_id, strnlen(account.user_id, sizeof account.user_id));
}

}  // namespace bbshost

extern "C" AccountRecord *account_of_channel(int16_t channel) {
    bbshost::trace_callf("account_of_channel", "{}", channel);
    // The tick asks for every channel: one look at the table.
    bbshost::ChannelTable &t = bbshost::table();
    if (channel >= 0 && static_cast<size_t>(channel) < t.accounts.size())
        return &t.accounts[static_cast<size_t>(channel)];
    // Out of range: an all-zero record, so that a caller never follows null.
    AccountRecord &none = t.no_account;
    // Callers get a writable pointer and may have changed the record, so it is zeroed on each such
    // call. All out-of-range calls share this one record, which also serves as current_account
    // when there are no channels.
    std::memset(&none, 0, sizeof none);
    return &none;
}
