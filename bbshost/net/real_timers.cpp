// real_timers.cpp - the timer queue on a timerfd.
#include "bbshost/net/real_timers.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

namespace bbshost {

int64_t RealTimers::now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

RealTimers::RealTimers(EventLoop &loop) : loop_(loop) {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd for the caller timers");
    loop_.watch(fd_, EventLoop::readable, [this](int, unsigned) { fire(); });
}

RealTimers::~RealTimers() {
    loop_.unwatch(fd_);
    ::close(fd_);
}

RealTimers::Id RealTimers::add(int64_t delay_ms, std::function<void()> fn) {
    const Id id = next_id_++;
    const int64_t due = now_ms() + (delay_ms > 0 ? delay_ms : 0);
    timers_.emplace(Key{due, id}, std::move(fn));
    due_.emplace(id, due);
    arm();
    return id;
}

bool RealTimers::cancel(Id id) {
    const auto it = due_.find(id);
    if (it == due_.end()) return false;
    timers_.erase(Key{it->second, id});
    due_.erase(it);
    arm();
    return true;
}

void RealTimers::arm() {
    itimerspec timer{};
    if (!timers_.empty()) {
        // Absolute time on CLOCK_MONOTONIC, which steady_clock follows on
        // Linux; a due time already past still arms (1 ns from zero).
        const int64_t due = timers_.begin()->first.first;
        const int64_t ns = due > 0 ? due * 1000000 : 1;
        timer.it_value.tv_sec = ns / 1000000000;
        timer.it_value.tv_nsec = ns % 1000000000;
        if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) timer.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &timer, nullptr);
}

void RealTimers::fire() {
    uint64_t expirations = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &expirations, sizeof expirations);
    // Run what is due now and was there before this pass; a timer added by a
    // callback waits for the next expiry, even with delay 0.
    const int64_t now = now_ms();
    const Id last = next_id_;
    std::vector<Id> due;
    for (const auto &[key, fn] : timers_) {
        if (key.first > now) break;
        if (key.second < last) due.push_back(key.second);
    }
    for (Id id : due) {
        const auto it = due_.find(id);
        if (it == due_.end()) continue;  // cancelled by an earlier callback
        auto node = timers_.extract(Key{it->second, id});
        due_.erase(it);
        node.mapped()();
    }
    arm();
}

}  // namespace bbshost
