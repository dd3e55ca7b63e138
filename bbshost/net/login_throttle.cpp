// login_throttle.cpp - sliding windows of failure times per user id and per
// address.
#include "bbshost/net/login_throttle.h"

#include <algorithm>
#include <limits>

namespace bbshost {

// Counts failed logins as lists of times, in one book by folded user id and one by address, and
// decides from them whether an id or an address is held. A password check is first counted as
// pending by begin_check and taken off by end_check; record_failure then writes its time to both
// books. address_held and user_held add the two sources through the same helper. Times come from
// the caller, so nothing here reads a clock.
std::string throttle_user_key(std::string_view user_id) {
    std::string key(user_id.substr(0, 64));
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

int LoginThrottle::recent(const Book &book, const std::string &key, int64_t window, int64_t now) {
    int counted = 0;
    if (const auto it = book.find(key); it != book.end()) {
        // The book keeps the latest LIMIT failures, oldest first.
        for (int64_t time : it->second)
            if (now - time < window) ++counted;
    }
    return counted;
}

int LoginThrottle::count(const Pending &pending, const std::string &key) {
    const auto it = pending.find(key);
    return it == pending.end() ? 0 : it->second;
}

void LoginThrottle::add(Pending &pending, const std::string &key, int delta) {
    const int now = count(pending, key) + delta;
    // A count that falls to zero or below is erased, so an end_check without its begin_check
    // leaves no negative entry to offset later checks.
    if (now > 0) pending[key] = now;
    else pending.erase(key);
}

bool LoginThrottle::address_held(std::string_view address, int64_t now) const {
    const int limit = policy_.address_failures;
    return limit > 0 && recent(addresses_, std::string(address), policy_.window_ms, now) >= limit;
}

int LoginThrottle::address_room(std::string_view address, int running, int64_t now) const {
    const int limit = policy_.address_failures;
    if (limit <= 0) return std::numeric_limits<int>::max();
    return std::max(0, limit - recent(addresses_, std::string(address), policy_.window_ms, now) - running);
}

bool LoginThrottle::user_held(std::string_view user_id, int64_t now) const {
    const int limit = policy_.user_id_failures;
    const std::string key = throttle_user_key(user_id);
    return limit > 0 && recent(users_, key, policy_.window_ms, now) + count(pending_users_, key) >= limit;
}

void LoginThrottle::begin_check(std::string_view user_id) { add(pending_users_, throttle_user_key(user_id), 1); }

void LoginThrottle::end_check(std::string_view user_id) { add(pending_users_, throttle_user_key(user_id), -1); }

int LoginThrottle::pending_user(std::string_view user_id) const {
    return count(pending_users_, throttle_user_key(user_id));
}

void LoginThrottle::prune(Book &book, int64_t now) {
    // back() needs a non-empty list: note() adds a time before it trims, and returns early for a
    // limit of 0.
    std::erase_if(book, [&](const auto &entry) { return now - entry.second.back() >= policy_.window_ms; });
    // Still too many within the window: forget those whose last failure is
    // oldest, so memory stays bounded whatever a flood of callers types.
    while (book.size() > policy_.max_tracked / 2) {
        auto oldest = std::min_element(book.begin(), book.end(), [](const auto &a, const auto &b) {
            return a.second.back() < b.second.back();
        });
        book.erase(oldest);
    }
}

void LoginThrottle::note(Book &book, std::string key, int limit, int64_t now) {
    if (limit <= 0) return;
    // Each book gets half of max_tracked. A key already present adds no entry, so it needs no
    // pruning.
    if (book.size() >= policy_.max_tracked / 2 && !book.count(key)) prune(book, now);
    std::deque<int64_t> &times = book[std::move(key)];
    // The newest LIMIT times are enough to decide a hold: at 5, a sixth failure pushes out the
    // first.
    times.push_back(now);
    while (static_cast<int>(times.size()) > limit) times.pop_front();
}

void LoginThrottle::record_failure(std::string_view user_id, std::string_view address, int64_t now) {
    note(users_, throttle_user_key(user_id), policy_.user_id_failures, now);
    note(addresses_, std::string(address), policy_.address_failures, now);
}

void LoginThrottle::record_success(std::string_view user_id) { users_.erase(throttle_user_key(user_id)); }

int64_t LoginThrottle::pause_after(int failures) const {
    // With 1000 ms, the first failure waits 1000, the fourth 8000, and the sixth and later 32000;
    // the clamp also keeps the shift from going negative.
    const int doublings = std::clamp(failures - 1, 0, 5);
    return policy_.failure_pause_ms << doublings;
}

}  // namespace bbshost
