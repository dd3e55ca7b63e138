// real_timers.h - one-shot timers on real (steady) time, for the limits on
// callers: the login deadline, idle logoff, the pause after a failed login,
// the lone-ESC wait of the form keys, the linger of a closing connection.
//
// These count seconds of the caller's life, not of the host clock: with the
// host clock sped up for a demonstration (or standing still in a test), a
// caller still has the same real time to type a password. The timers ride on
// the event loop through one timerfd (CLOCK_MONOTONIC), so they fire in the
// loop's thread like every other callback, whatever mode the host clock is in.
//
// Not thread-safe: use on the loop's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "bbshost/loop/event_loop.h"

namespace bbshost {

class RealTimers {
public:
    using Id = uint64_t;

    // Watches a new timerfd on LOOP, which must outlive this. Throws
    // std::system_error when no timerfd can be made.
    explicit RealTimers(EventLoop &loop);
    ~RealTimers();
    RealTimers(const RealTimers &) = delete;
    RealTimers &operator=(const RealTimers &) = delete;

    // Calls FN once, DELAY_MS real milliseconds from now (0 or less: as soon
    // as the loop turns). Returns its id, never 0.
    Id add(int64_t delay_ms, std::function<void()> fn);
    // Removes a timer that has not run. Returns true when it was pending;
    // false for 0, an unknown id or one that has run.
    bool cancel(Id id);
    std::size_t pending() const { return timers_.size(); }

    // Real milliseconds on the steady clock (the time base of the timers).
    static int64_t now_ms();

private:
    void fire();
    void arm();

    EventLoop &loop_;
    int fd_ = -1;
    using Key = std::pair<int64_t, Id>;  // due time, then creation order
    std::map<Key, std::function<void()>> timers_;
    std::map<Id, int64_t> due_;
    Id next_id_ = 1;
};

}  // namespace bbshost
