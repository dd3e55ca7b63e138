// live_balances.cpp - the balances in memory (live_balances.h).
#include "bbshost/journal/live_balances.h"

#include <cstring>

namespace bbshost {
namespace {

std::string key_of(std::string_view user_id) {
    std::string key(user_id);
    for (char &c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

}  // namespace

LiveAccount *LiveBalances::find_key(const std::string &key) const {
    const auto it = by_key_.find(key);
    return it == by_key_.end() ? nullptr : it->second.get();
}

LiveAccount *LiveBalances::find(std::string_view user_id) { return find_key(key_of(user_id)); }

LiveAccount &LiveBalances::resolved(const AccountState &state) {
    std::unique_ptr<LiveAccount> &slot = by_key_[key_of(state.user_id)];
    if (!slot) slot = std::make_unique<LiveAccount>();
    LiveAccount &a = *slot;
    a.user_id = state.user_id;
    std::memset(a.record_id, 0, sizeof a.record_id);
    std::memcpy(a.record_id, state.user_id.data(), std::min(state.user_id.size(), sizeof a.record_id - 1));
    a.gone = !state.exists;
    a.locked = state.locked;
    a.balance = state.balance - a.unfolded;
    return a;
}

LiveAccount *LiveBalances::seat(int16_t channel, LiveAccount &account) {
    if (channel < 0) return &account;
    if (seats_.size() <= size_t(channel)) seats_.resize(size_t(channel) + 1, nullptr);
    seats_[size_t(channel)] = &account;
    return &account;
}

void LiveBalances::charged(LiveAccount &account, uint64_t seq, int64_t charged, int64_t balance) {
    account.balance = balance;
    if (charged == 0) return;
    account.unfolded += charged;
    unfolded_.push_back({seq, charged, &account});
}

void LiveBalances::folded_through(uint64_t seq) {
    while (!unfolded_.empty() && unfolded_.front().seq <= seq) {
        unfolded_.front().account->unfolded -= unfolded_.front().charged;
        unfolded_.pop_front();
    }
}

void LiveBalances::apply(const JournalFold::Report &report) {
    // The balances the fold reports are not taken: one may be older than a
    // balance read since (after a credit), and the live balance holds every
    // charge already. A change from outside comes through a reading of the
    // account again (with the sequence folded as of that reading).
    folded_through(report.last_folded);
}

std::optional<int64_t> LiveBalances::balance_of(std::string_view user_id) const {
    const LiveAccount *a = find_key(key_of(user_id));
    if (!a || a->gone) return std::nullopt;
    return a->balance;
}

void LiveBalances::clear() {
    by_key_.clear();
    seats_.clear();
    unfolded_.clear();
}

}  // namespace bbshost
