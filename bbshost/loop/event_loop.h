// event_loop.h - the host's single-threaded event loop: file descriptors with
// read / write interest, one-shot timers on the host clock, a thread-safe
// wake-up with a queue of calls for the loop thread, and stopping on signals.
//
// One pass of the loop: read the host clock once, run every timer that is due
// at that time and that existed when the pass began (a timer made by a timer
// waits for the next pass), then wait in epoll(7) for the file descriptors
// until the next timer is due, run their callbacks, then the queued calls.
//
// The file descriptors stay registered with the kernel from watch() to
// unwatch(): a pass costs what is ready, not what is watched, and epoll_ctl
// runs only when an fd's interest really changes. Timers sit in a binary heap;
// a cancelled timer is dropped from the index at once and from the heap when
// it reaches the top (or when cancelled entries outnumber the live ones).
//
// In manual clock mode nothing waits: advance() moves the clock from one due
// timer to the next and runs them in order, and run_pending() polls the file
// descriptors without blocking.
//
// Not thread-safe, except wake() and post(), which any thread may call.
#pragma once

#include <signal.h>
#include <sys/epoll.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "bbshost/clock/host_clock.h"

namespace bbshost {

class EventLoop {
public:
    // Interest and event bits.
    enum : unsigned {
        readable = 1,  // data to read, or the peer closed
        writable = 2,  // room to write
        failed = 4,    // error or hang-up (reported whatever the interest)
    };
    using FdCallback = std::function<void(int fd, unsigned events)>;
    using TimerId = uint64_t;
    using Millis = HostClock::Millis;

    // Uses CLOCK for every timer; CLOCK must outlive the loop.
    explicit EventLoop(HostClock &clock);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    HostClock &clock() { return clock_; }

    // Watches FD with INTEREST (readable | writable); CALLBACK gets the events
    // that happened. Watching an FD again replaces its interest and callback;
    // events of the old watch still waiting in the current pass are dropped.
    // The loop never closes FD; unwatch it before closing it (a closed fd
    // leaves the kernel's set by itself, and a new fd of the same number is
    // registered afresh when watched). Throws std::system_error when the
    // kernel refuses FD (not an fd, or one epoll cannot watch).
    void watch(int fd, unsigned interest, FdCallback callback);
    // Changes the interest of a watched FD; no effect when FD is not watched
    // or the interest is what it was.
    void set_interest(int fd, unsigned interest);
    // Stops watching FD (safe inside any callback, also FD's own, and for an
    // fd whose event is still waiting in the same pass: it is not delivered).
    void unwatch(int fd);
    bool watching(int fd) const;

    // Calls FN once, DELAY host milliseconds from now (0 or less: on the next
    // pass). Returns its id, never 0.
    TimerId add_timer(Millis delay, std::function<void()> fn);
    // Host seconds.
    TimerId add_timer_seconds(int64_t seconds, std::function<void()> fn) {
        return add_timer(seconds * 1000, std::move(fn));
    }
    // Removes a timer that has not run. Returns true when it was pending.
    bool cancel_timer(TimerId id);
    size_t pending_timers() const { return timer_fns_.size(); }
    // Host time at which the next timer is due, or -1 when none is pending.
    Millis next_due() const;

    // Thread-safe: FN runs on the loop thread, after the file descriptors of
    // the pass it wakes. Calls run in the order they were posted.
    void post(std::function<void()> fn);
    // Thread-safe: makes a waiting poll return at once.
    void wake();

    // Stops run_until_stopped() when one of SIGNALS arrives. Blocks them for
    // the calling thread, which must be the loop's, and reads them through a
    // signalfd; every other thread must block them too (the host's threads
    // do: core/host_thread.h), or the kernel may hand one to a thread that
    // takes it by its default action. Returns the signal number that stopped
    // the loop through last_signal().
    void stop_on_signals(std::initializer_list<int> signals);
    int last_signal() const { return last_signal_; }
    // The same for SIGNAL, which then does not stop the loop: HANDLER runs
    // on the loop's thread each time it arrives (signals that arrive
    // together are run once each, in the order read). Replaces an earlier
    // handler or stop of SIGNAL.
    void on_signal(int signal, std::function<void()> handler);

    // Runs passes until stop() is called (by a callback, a timer, a posted call
    // or a signal). In manual clock mode the clock stands still: the loop
    // serves file descriptors and posted calls (post a call to advance() to
    // move the clock) and runs timers that are already due.
    void run_until_stopped();
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // One pass; waits at most MAX_WAIT real milliseconds for the file
    // descriptors (-1: until the next timer, or for ever when none). Returns
    // the number of timers, fd callbacks and posted calls it ran.
    int run_once(int max_wait = -1);
    // A pass that does not wait: ready file descriptors, due timers, posted calls.
    int run_pending() { return run_once(0); }

    // Manual clock mode: moves the clock on by MS host milliseconds, stopping
    // at each due time on the way to run the timers due then (in due order,
    // then in the order they were made), each batch a pass. File descriptors
    // and posted calls are served between batches without waiting. Throws
    // std::logic_error when the clock is not manual, or when timers keep
    // scheduling themselves at one instant without end.
    void advance(Millis ms);
    void advance_seconds(int64_t seconds) { advance(seconds * 1000); }

private:
    struct Watch {
        bool active = false;
        bool registered = false;  // in the epoll set under this fd number
        unsigned interest = 0;
        uint32_t kernel_events = 0;  // the epoll mask last given to the kernel
        uint32_t generation = 0;     // tells a re-watched fd from the one reported
        FdCallback callback;
    };
    using TimerKey = std::pair<Millis, TimerId>;  // due time, then creation order

    int run_due_timers(Millis now);
    int poll_fds(int timeout);
    int run_posted();
    void read_signals();
    // Blocks SIGNALS too and reads them through the signalfd.
    void listen_for(std::initializer_list<int> signals);
    void drain_wake();
    // Drops cancelled timers from the top of the heap.
    void prune_heap_top() const;
    void register_fd(int fd, Watch &w, uint32_t events);

    HostClock &clock_;
    int epoll_fd_ = -1;
    std::vector<Watch> watches_;  // indexed by fd
    uint32_t generation_ = 0;
    // Min-heap of (due, id) over timer_fns_ plus cancelled ids not yet popped.
    mutable std::vector<TimerKey> timer_heap_;
    std::unordered_map<TimerId, std::function<void()>> timer_fns_;
    TimerId next_timer_id_ = 1;
    bool stopped_ = false;
    std::vector<epoll_event> ready_;  // epoll_wait's buffer

    int wake_fd_ = -1;    // eventfd: wake() writes, the loop reads
    int signal_fd_ = -1;  // signalfd of stop_on_signals and on_signal, or -1
    sigset_t signal_set_{};  // the signals it reads
    std::map<int, std::function<void()>> signal_handlers_;  // the ones that do not stop the loop
    int last_signal_ = 0;
    std::mutex posted_mutex_;
    std::vector<std::function<void()>> posted_;
};

// The loop the host's C services (schedule_call) put their timers on; null
// until the host sets one.
void set_host_loop(EventLoop *loop);
EventLoop *host_loop();

}  // namespace bbshost
