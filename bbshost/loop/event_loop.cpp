// event_loop.cpp - the epoll(7) event loop of event_loop.h.
#include "bbshost/loop/event_loop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bbshost/core/host_context.h"

namespace bbshost {
namespace {

// Passes advance() may run at one instant before it decides that timers keep
// rescheduling themselves without end.
constexpr int max_passes_at_one_instant = 100000;

// epoll_wait's buffer: starts small, doubles while a pass fills it.
constexpr size_t first_ready_capacity = 64;
constexpr size_t max_ready_capacity = 4096;

// The heap is rebuilt without its cancelled entries once they are this many
// more than the live timers.
constexpr size_t heap_slack = 64;

struct HostLoop final : ServiceState {
    EventLoop *host_loop = nullptr;
};

HostLoop &loop_state() { return host_context().get<HostLoop>(Service::host_loop); }

// An event's data: the fd in the low half, the watch's generation in the high
// half. Generation 0 marks the loop's own descriptors (wake-up, signals).
uint64_t event_tag(int fd, uint32_t generation) {
    return (uint64_t{generation} << 32) | static_cast<uint32_t>(fd);
}
int tag_fd(uint64_t tag) { return static_cast<int>(static_cast<uint32_t>(tag)); }
uint32_t tag_generation(uint64_t tag) { return static_cast<uint32_t>(tag >> 32); }

uint32_t epoll_mask(unsigned interest) {
    uint32_t events = 0;
    if (interest & EventLoop::readable) events |= EPOLLIN | EPOLLRDHUP;
    if (interest & EventLoop::writable) events |= EPOLLOUT;
    return events;
}

void add_own_fd(int epoll_fd, int fd, const char *what) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = event_tag(fd, 0);
    if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0)
        throw std::system_error(errno, std::generic_category(), what);
}

// Min-heap order on (due, id).
constexpr std::greater<> later_first{};

}  // namespace

EventLoop::EventLoop(HostClock &clock) : clock_(clock), ready_(first_ready_capacity) {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1 for the event loop");
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        const int e = errno;
        ::close(epoll_fd_);
        throw std::system_error(e, std::generic_category(), "eventfd for the event loop");
    }
    try {
        add_own_fd(epoll_fd_, wake_fd_, "adding the wake-up eventfd to the event loop");
    } catch (...) {
        ::close(wake_fd_);
        ::close(epoll_fd_);
        throw;
    }
}

EventLoop::~EventLoop() {
    // A loop may live outside any host (tests of the loop): only a current
    // host's pointer to this one is cleared.
    if (HostContext *context = current_host_context()) {
        HostLoop *state = context->find<HostLoop>(Service::host_loop);
        if (state && state->host_loop == this) state->host_loop = nullptr;
    }
    if (signal_fd_ >= 0) ::close(signal_fd_);
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

void EventLoop::register_fd(int fd, Watch &w, uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = event_tag(fd, w.generation);
    // MOD finds nothing when the old fd of this number was closed (which
    // takes it out of the set) and a new one opened; ADD finds it there when
    // the table forgot it. Either way the other operation is the right one.
    int op = w.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(epoll_fd_, op, fd, &ev) != 0) {
        const bool retry = (op == EPOLL_CTL_MOD && errno == ENOENT) || (op == EPOLL_CTL_ADD && errno == EEXIST);
        if (!retry) {
            w.registered = false;
            throw std::system_error(errno, std::generic_category(), "epoll_ctl for fd " + std::to_string(fd));
        }
        op = op == EPOLL_CTL_MOD ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (::epoll_ctl(epoll_fd_, op, fd, &ev) != 0) {
            w.registered = false;
            throw std::system_error(errno, std::generic_category(), "epoll_ctl for fd " + std::to_string(fd));
        }
    }
    w.registered = true;
    w.kernel_events = events;
}

void EventLoop::watch(int fd, unsigned interest, FdCallback callback) {
    if (fd < 0) throw std::system_error(EBADF, std::generic_category(), "watching fd " + std::to_string(fd));
    if (static_cast<size_t>(fd) >= watches_.size()) watches_.resize(static_cast<size_t>(fd) + 1);
    Watch &w = watches_[static_cast<size_t>(fd)];
    if (++generation_ == 0) ++generation_;  // 0 is the loop's own
    const uint32_t old_generation = w.generation;
    w.generation = generation_;
    try {
        register_fd(fd, w, epoll_mask(interest));
    } catch (...) {
        w.generation = old_generation;
        throw;
    }
    w.active = true;
    w.interest = interest & (readable | writable);
    w.callback = std::move(callback);
}

void EventLoop::set_interest(int fd, unsigned interest) {
    if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return;
    Watch &w = watches_[static_cast<size_t>(fd)];
    if (!w.active) return;
    w.interest = interest & (readable | writable);
    const uint32_t events = epoll_mask(w.interest);
    if (w.registered && events == w.kernel_events) return;
    try {
        register_fd(fd, w, events);
    } catch (const std::system_error &) {
        // The fd was closed under the watch: nothing of it can be reported
        // any more, and the owner learns of it from its own reads and writes.
    }
}

void EventLoop::unwatch(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= watches_.size()) return;
    Watch &w = watches_[static_cast<size_t>(fd)];
    if (!w.active) return;
    // A closed fd has left the set already (EBADF / ENOENT): nothing to undo.
    if (w.registered) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
    w.active = false;
    w.registered = false;
    w.kernel_events = 0;
    w.interest = 0;
    w.callback = nullptr;  // a callback that unwatches itself runs from a copy
}

bool EventLoop::watching(int fd) const {
    return fd >= 0 && static_cast<size_t>(fd) < watches_.size() && watches_[static_cast<size_t>(fd)].active;
}

EventLoop::TimerId EventLoop::add_timer(Millis delay, std::function<void()> fn) {
    const TimerId id = next_timer_id_++;
    const Millis due = clock_.now() + (delay > 0 ? delay : 0);
    timer_fns_.emplace(id, std::move(fn));
    timer_heap_.emplace_back(due, id);
    std::push_heap(timer_heap_.begin(), timer_heap_.end(), later_first);
    return id;
}

bool EventLoop::cancel_timer(TimerId id) {
    if (timer_fns_.erase(id) == 0) return false;
    if (timer_heap_.size() > 2 * timer_fns_.size() + heap_slack) {
        std::erase_if(timer_heap_, [this](const TimerKey &k) { return !timer_fns_.count(k.second); });
        std::make_heap(timer_heap_.begin(), timer_heap_.end(), later_first);
    }
    return true;
}

void EventLoop::prune_heap_top() const {
    while (!timer_heap_.empty() && !timer_fns_.count(timer_heap_.front().second)) {
        std::pop_heap(timer_heap_.begin(), timer_heap_.end(), later_first);
        timer_heap_.pop_back();
    }
}

EventLoop::Millis EventLoop::next_due() const {
    prune_heap_top();
    return timer_heap_.empty() ? -1 : timer_heap_.front().first;
}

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
    listen_for(signals);
    for (int s : signals) signal_handlers_.erase(s);
}

void EventLoop::on_signal(int signal, std::function<void()> handler) {
    listen_for({signal});
    signal_handlers_[signal] = std::move(handler);
}

void EventLoop::listen_for(std::initializer_list<int> signals) {
    if (signal_fd_ < 0) sigemptyset(&signal_set_);
    sigset_t set = signal_set_;
    for (int s : signals) sigaddset(&set, s);
    if (int e = pthread_sigmask(SIG_BLOCK, &set, nullptr); e != 0)
        throw std::system_error(e, std::generic_category(), "blocking the loop's signals");
    const int fd = ::signalfd(signal_fd_, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "signalfd for the loop's signals");
    if (signal_fd_ < 0) {
        try {
            add_own_fd(epoll_fd_, fd, "adding the signalfd to the event loop");
        } catch (...) {
            ::close(fd);
            throw;
        }
    }
    signal_fd_ = fd;
    signal_set_ = set;
}

void EventLoop::read_signals() {
    signalfd_siginfo info;
    std::vector<int> arrived;
    while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        arrived.push_back(static_cast<int>(info.ssi_signo));
    for (int signal : arrived) {
        const auto handler = signal_handlers_.find(signal);
        if (handler == signal_handlers_.end()) {
            last_signal_ = signal;
            stopped_ = true;
        } else {
            const std::function<void()> call = handler->second;  // the handler may replace itself
            call();
        }
    }
}

void EventLoop::drain_wake() {
    uint64_t count;
    while (::read(wake_fd_, &count, sizeof count) > 0) {
    }
}

int EventLoop::run_due_timers(Millis now) {
    // Only timers that existed when the pass began, and are due by NOW. The
    // ones a callback makes are set aside and go back after the pass.
    const TimerId last_old = next_timer_id_ - 1;
    std::vector<TimerKey> made_in_pass;
    int ran = 0;
    for (;;) {
        prune_heap_top();
        if (timer_heap_.empty() || timer_heap_.front().first > now) break;
        const TimerKey key = timer_heap_.front();
        std::pop_heap(timer_heap_.begin(), timer_heap_.end(), later_first);
        timer_heap_.pop_back();
        if (key.second > last_old) {
            made_in_pass.push_back(key);
            continue;
        }
        auto it = timer_fns_.find(key.second);
        std::function<void()> fn = std::move(it->second);
        timer_fns_.erase(it);
        fn();
        ++ran;
    }
    for (const TimerKey &key : made_in_pass) {
        timer_heap_.push_back(key);
        std::push_heap(timer_heap_.begin(), timer_heap_.end(), later_first);
    }
    return ran;
}

int EventLoop::poll_fds(int timeout) {
    const int n = ::epoll_wait(epoll_fd_, ready_.data(), static_cast<int>(ready_.size()), timeout);
    if (n < 0) {
        if (errno == EINTR) return 0;
        throw std::system_error(errno, std::generic_category(), "epoll_wait in the event loop");
    }
    int ran = 0;
    for (int i = 0; i < n; ++i) {
        const uint64_t tag = ready_[static_cast<size_t>(i)].data.u64;
        const uint32_t revents = ready_[static_cast<size_t>(i)].events;
        const int fd = tag_fd(tag);
        const uint32_t generation = tag_generation(tag);
        if (generation == 0) {
            if (fd == wake_fd_) drain_wake();
            else if (fd == signal_fd_) read_signals();
            continue;
        }
        // A callback earlier in this batch may have unwatched or replaced this fd.
        if (static_cast<size_t>(fd) >= watches_.size()) continue;
        const Watch &w = watches_[static_cast<size_t>(fd)];
        if (!w.active || w.generation != generation) continue;
        unsigned events = 0;
        if (revents & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) events |= readable;
        if (revents & EPOLLOUT) events |= writable;
        if (revents & (EPOLLERR | EPOLLHUP)) events |= failed;
        events &= w.interest | failed;
        if (events == 0) continue;
        FdCallback callback = w.callback;  // a copy: the callback may unwatch itself
        callback(fd, events);
        ++ran;
    }
    if (static_cast<size_t>(n) == ready_.size() && ready_.size() < max_ready_capacity) ready_.resize(ready_.size() * 2);
    return ran;
}

int EventLoop::run_posted() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(posted_mutex_);
        if (posted_.empty()) return 0;
        calls.swap(posted_);
    }
    for (auto &fn : calls) fn();
    return static_cast<int>(calls.size());
}

int EventLoop::run_once(int max_wait) {
    int ran = run_due_timers(clock_.now());
    int timeout = max_wait;
    bool posted_waiting;
    {
        std::lock_guard lock(posted_mutex_);
        posted_waiting = !posted_.empty();
    }
    if (posted_waiting || stopped_) {
        timeout = 0;
    } else if (next_due() >= 0 && next_due() <= clock_.now()) {
        timeout = 0;  // a timer made in this pass is due already
    } else if (next_due() >= 0) {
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

void set_host_loop(EventLoop *loop) { loop_state().host_loop = loop; }
EventLoop *host_loop() { return loop_state().host_loop; }

}  // namespace bbshost
