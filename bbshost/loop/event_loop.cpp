// event_loop.cpp - the poll(2) event loop of event_loop.h.
#include "bbshost/loop/event_loop.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace bbshost {
namespace {

// Passes advance() may run at one instant before it decides that timers keep
// rescheduling themselves without end.
constexpr int max_passes_at_one_instant = 100000;

EventLoop *g_host_loop = nullptr;

}  // namespace

EventLoop::EventLoop(HostClock &clock) : clock_(clock) {
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd for the event loop");
}

EventLoop::~EventLoop() {
    if (g_host_loop == this) g_host_loop = nullptr;
    if (signal_fd_ >= 0) ::close(signal_fd_);
    ::close(wake_fd_);
}

void EventLoop::watch(int fd, unsigned interest, FdCallback callback) {
    Watch &w = watches_[fd];
    w.interest = interest & (readable | writable);
    w.callback = std::move(callback);
    w.generation = ++generation_;
}

void EventLoop::set_interest(int fd, unsigned interest) {
    auto it = watches_.find(fd);
    if (it != watches_.end()) it->second.interest = interest & (readable | writable);
}

void EventLoop::unwatch(int fd) { watches_.erase(fd); }

bool EventLoop::watching(int fd) const { return watches_.count(fd) != 0; }

EventLoop::TimerId EventLoop::add_timer(Millis delay, std::function<void()> fn) {
    const TimerId id = next_timer_id_++;
    const Millis due = clock_.now() + (delay > 0 ? delay : 0);
    timers_.emplace(TimerKey{due, id}, Timer{id, std::move(fn)});
    timer_due_.emplace(id, due);
    return id;
}

bool EventLoop::cancel_timer(TimerId id) {
    auto it = timer_due_.find(id);
    if (it == timer_due_.end()) return false;
    timers_.erase(TimerKey{it->second, id});
    timer_due_.erase(it);
    return true;
}

EventLoop::Millis EventLoop::next_due() const { return timers_.empty() ? -1 : timers_.begin()->first.first; }

void EventLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(posted_mutex_);
        posted_.push_back(std::move(fn));
    }
    wake();
}

void EventLoop::wake() {
    const uint64_t one = 1;
    // A full counter already means "awake"; nothing else can fail here.
    [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::stop_on_signals(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) sigaddset(&set, s);
    if (int e = pthread_sigmask(SIG_BLOCK, &set, nullptr); e != 0)
        throw std::system_error(e, std::generic_category(), "blocking the stop signals");
    const int fd = ::signalfd(signal_fd_, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "signalfd for the stop signals");
    signal_fd_ = fd;
}

void EventLoop::read_signals() {
    signalfd_siginfo info;
    while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        last_signal_ = static_cast<int>(info.ssi_signo);
        stopped_ = true;
    }
}

void EventLoop::drain_wake() {
    uint64_t count;
    while (::read(wake_fd_, &count, sizeof count) > 0) {
    }
}

int EventLoop::run_due_timers(Millis now) {
    // Only timers that existed when the pass began, and are due by NOW.
    const TimerId last_old = next_timer_id_ - 1;
    int ran = 0;
    auto it = timers_.begin();
    while (it != timers_.end() && it->first.first <= now) {
        if (it->first.second > last_old) {
            ++it;
            continue;
        }
        Timer timer = std::move(it->second);
        timer_due_.erase(timer.id);
        timers_.erase(it);
        timer.fn();
        ++ran;
        // The callback may have added or cancelled timers: look again from the
        // start, skipping the ones made during this pass.
        it = timers_.begin();
    }
    return ran;
}

int EventLoop::poll_fds(int timeout) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    fds.reserve(watches_.size() + 2);
    fds.push_back({wake_fd_, POLLIN, 0});
    generations.push_back(0);
    if (signal_fd_ >= 0) {
        fds.push_back({signal_fd_, POLLIN, 0});
        generations.push_back(0);
    }
    const size_t first_watch = fds.size();
    for (const auto &[fd, w] : watches_) {
        short events = 0;
        if (w.interest & readable) events |= POLLIN;
        if (w.interest & writable) events |= POLLOUT;
        fds.push_back({fd, events, 0});
        generations.push_back(w.generation);
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
        if (errno == EINTR) return 0;
        throw std::system_error(errno, std::generic_category(), "poll in the event loop");
    }
    if (n == 0) return 0;
    if (fds[0].revents) drain_wake();
    if (signal_fd_ >= 0 && fds[1].revents) read_signals();
    int ran = 0;
    for (size_t i = first_watch; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // A callback may have unwatched or replaced this fd since the poll.
        auto it = watches_.find(fds[i].fd);
        if (it == watches_.end() || it->second.generation != generations[i]) continue;
        unsigned events = 0;
        if (fds[i].revents & (POLLIN | POLLHUP | POLLRDHUP)) events |= readable;
        if (fds[i].revents & POLLOUT) events |= writable;
        if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) events |= failed;
        events &= it->second.interest | failed;
        if (events == 0) continue;
        FdCallback callback = it->second.callback;  // a copy: the callback may unwatch itself
        callback(fds[i].fd, events);
        ++ran;
    }
    return ran;
}

int EventLoop::run_posted() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(posted_mutex_);
        calls.swap(posted_);
    }
    for (auto &fn : calls) fn();
    return static_cast<int>(calls.size());
}

int EventLoop::run_once(int max_wait) {
    int ran = run_due_timers(clock_.now());
    int timeout = max_wait;
    if (!posted_.empty() || stopped_) {
        timeout = 0;
    } else if (!timers_.empty() && next_due() <= clock_.now()) {
        timeout = 0;  // a timer made in this pass is due already
    } else if (!timers_.empty()) {
        // Manual clock: -1, the timers set no limit (only advance() brings them).
        const int64_t wait = clock_.real_wait_until(next_due());
        if (wait >= 0) {
            const int until_timer = wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
            timeout = timeout < 0 ? until_timer : std::min(timeout, until_timer);
        }
    }
    ran += poll_fds(timeout);
    ran += run_posted();
    return ran;
}

void EventLoop::run_until_stopped() {
    stopped_ = false;
    while (!stopped_) run_once(-1);
}

void EventLoop::advance(Millis ms) {
    if (clock_.mode() != ClockMode::manual)
        throw std::logic_error("EventLoop::advance needs the host clock in manual mode");
    if (ms < 0) throw std::invalid_argument("EventLoop::advance by a negative time");
    const Millis target = clock_.now() + ms;
    Millis instant = clock_.now();
    int passes_here = 0;
    for (;;) {
        run_once(0);
        const Millis due = next_due();
        if (due < 0 || due > target) break;
        const Millis now = clock_.now();
        if (due > now) {
            clock_.advance(due - now);
        }
        if (clock_.now() == instant) {
            if (++passes_here > max_passes_at_one_instant)
                throw std::logic_error("timers keep rescheduling themselves at one instant");
        } else {
            instant = clock_.now();
            passes_here = 0;
        }
    }
    if (clock_.now() < target) clock_.advance(target - clock_.now());
    run_once(0);
}

void set_host_loop(EventLoop *loop) { g_host_loop = loop; }
EventLoop *host_loop() { return g_host_loop; }

}  // namespace bbshost
