// live_balances.h - the running host's balances in memory: one live account
// per user charged since the start (looked up in host.db at the user's first
// charge, then kept), charged on the loop with no SQL. Each keeps the sum of
// its charges that the fold has not carried into host.db yet, so that a
// balance host.db reports (after a fold, or after a change from the command
// line) becomes the live one less those charges.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bbshost/journal/journal_fold.h"
#include "bbs/host_session.h"

namespace bbshost {

struct LiveAccount {
    std::string user_id;             // as stored in host.db
    char record_id[USER_ID_SIZE] = {};  // the same, as an account record holds it
    int64_t balance = 0;             // live: host.db's less the charges not folded yet
    int64_t unfolded = 0;            // the sum of those charges
    bool locked = false;
    bool gone = false;               // no such account (any more)
};

class LiveBalances {
public:
    // The account seated on CHANNEL when its record id is RECORD_ID.
    LiveAccount *on_channel(int16_t channel, const char *record_id) {
        if (channel < 0 || size_t(channel) >= seats_.size()) return nullptr;
        LiveAccount *a = seats_[size_t(channel)];
        return a && std::memcmp(a->record_id, record_id, USER_ID_SIZE) == 0 ? a : nullptr;
    }
    LiveAccount *find(std::string_view user_id);
    // The live account of STATE (read from host.db just now), made or renewed.
    LiveAccount &resolved(const AccountState &state);
    LiveAccount *seat(int16_t channel, LiveAccount &account);
    // ACCOUNT was charged CHARGED by row SEQ, leaving BALANCE.
    void charged(LiveAccount &account, uint64_t seq, int64_t charged, int64_t balance);
    // What the fold thread found.
    void apply(const JournalFold::Report &report);
    std::optional<int64_t> balance_of(std::string_view user_id) const;
    // host.db holds every charge up to SEQ.
    void folded_through(uint64_t seq);
    void clear();

private:
    LiveAccount *find_key(const std::string &key) const;

    std::unordered_map<std::string, std::unique_ptr<LiveAccount>> by_key_;  // by upper-case user id
    std::vector<LiveAccount *> seats_;                                     // by channel
    struct Unfolded {
        uint64_t seq;
        int64_t charged;
        LiveAccount *account;
    };
    std::deque<Unfolded> unfolded_;  // the charges not known folded, in sequence order
};

}  // namespace bbshost
