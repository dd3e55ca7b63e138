// login_throttle.h - how failed logins slow down and stop a caller who guesses
// passwords: per connection, per user id and per address.
//
// Policy (ThrottlePolicy gives the numbers):
//   connection  every failed attempt is answered only after a pause that
//               doubles with each failure on that connection (1 s, 2 s, 4 s,
//               ... at most 32 times the first); after `attempts_per_connection`
//               failures the connection is dropped.
//   user id     `user_id_failures` failures for one user id within `window_ms`
//               hold that id: until the oldest of them is older than the
//               window, every attempt at it fails, right password or not,
//               with the same answer and in the same time as any other
//               failure. The id is counted as typed (ASCII case folded),
//               whether or not an account has it, so a held id says nothing
//               about whether it exists.
//   address     `address_failures` failures from one address within the
//               window hold the address: its callers are told so and dropped
//               before they are asked for a user id.
// A check still running counts as a failure for the user id's hold: an
// attempt is pending when its password goes to the hash (begin_check) until
// its answer is in (end_check), so many attempts sent at once at one user id
// cannot all pass a hold that only counts answers. While the id's failures
// within the window plus its pending checks reach the limit, the id is held.
// The address's hold counts failures only: honest callers behind one address
// (a NAT) who log on at once are never held by checks still running. How
// many checks of one address run at once is for the check queue
// (check_queue.h) to bound, with address_room: a check starts only while the
// address's failures plus its running checks stay below the hold, so however
// many guesses arrive at once, no more are checked than the hold allows.
// A successful login clears the failures of its user id (not of the address).
// The counts live in memory only; a restart forgets them. A limit of 0 holds
// nothing.
//
// Times are real milliseconds given by the caller (RealTimers::now_ms), so
// tests pass their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bbshost {

struct ThrottlePolicy {
    int attempts_per_connection = 3;
    int64_t failure_pause_ms = 1000;
    int user_id_failures = 5;
    int address_failures = 10;
    int64_t window_ms = 15 * 60 * 1000;
    // Password checks of one address running at once (0: no cap); the others
    // wait their turn, at most waiting_checks_per_address of them (check_queue.h).
    int checks_per_address = 4;
    std::size_t waiting_checks_per_address = 256;
    std::size_t max_tracked = 65536;  // user ids and addresses remembered at most
};

class LoginThrottle {
public:
    explicit LoginThrottle(ThrottlePolicy policy = {}) : policy_(policy) {}

    const ThrottlePolicy &policy() const { return policy_; }
    // The configuration re-read: failures a connection may have from now on.
    void set_attempts_per_connection(int attempts) { policy_.attempts_per_connection = attempts; }

    // True when ADDRESS is held at time NOW: its failures within the window
    // reach address_failures.
    bool address_held(std::string_view address, int64_t now) const;
    // How many more of ADDRESS's checks may run at time NOW besides RUNNING
    // ones before their answers could hold it: address_failures less its
    // failures within the window and RUNNING, at least 0 (no limit: a very
    // large number).
    int address_room(std::string_view address, int running, int64_t now) const;
    // True when USER_ID is held at time NOW: its failures within the window
    // and its pending checks reach user_id_failures.
    bool user_held(std::string_view user_id, int64_t now) const;

    // A password check of an attempt at USER_ID has started: it is pending
    // until end_check with the same USER_ID.
    void begin_check(std::string_view user_id);
    // Its answer is in (record the failure or the success besides).
    void end_check(std::string_view user_id);
    // Checks pending for USER_ID.
    int pending_user(std::string_view user_id) const;

    // A failed attempt at USER_ID from ADDRESS at time NOW.
    void record_failure(std::string_view user_id, std::string_view address, int64_t now);
    // A successful login of USER_ID: its failures are forgotten.
    void record_success(std::string_view user_id);

    // The pause before the answer to the FAILURES-th failed attempt on one
    // connection (1 for the first).
    int64_t pause_after(int failures) const;

    // How many user ids and addresses have failures remembered.
    std::size_t tracked() const { return users_.size() + addresses_.size(); }

private:
    using Book = std::unordered_map<std::string, std::deque<int64_t>>;
    using Pending = std::unordered_map<std::string, int>;
    // Failures of KEY in BOOK within WINDOW of NOW.
    static int recent(const Book &book, const std::string &key, int64_t window, int64_t now);
    static int count(const Pending &pending, const std::string &key);
    static void add(Pending &pending, const std::string &key, int delta);
    void note(Book &book, std::string key, int limit, int64_t now);
    void prune(Book &book, int64_t now);

    ThrottlePolicy policy_;
    Book users_;
    Book addresses_;
    Pending pending_users_;  // checks running, by user key; no zero entries
};

// The key a user id is counted under: ASCII letters folded to lower case,
// at most 64 characters.
std::string throttle_user_key(std::string_view user_id);

}  // namespace bbshost
