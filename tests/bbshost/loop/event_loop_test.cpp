// event_loop_test.cpp - the event loop: timer order, timers made in a pass,
// manual advance, a step of the time of day, file descriptors, wake-ups from
// another thread and stopping on a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bbshost/loop/event_loop.h"

namespace bbshost {
namespace {

class ManualLoop : public ::testing::Test {
protected:
    ManualLoop() { clock.use_manual(*parse_moment("2024-03-04 12:00:00")); }
    HostClock clock;
    EventLoop loop{clock};
    std::vector<std::string> log;
};

TEST_F(ManualLoop, TimersRunInDueOrderThenCreationOrder) {
    loop.add_timer_seconds(15, [&] { log.push_back("b15"); });
    loop.add_timer_seconds(5, [&] { log.push_back("a5"); });
    loop.add_timer_seconds(15, [&] { log.push_back("c15"); });
    loop.add_timer_seconds(30, [&] { log.push_back("d30"); });
    loop.advance_seconds(14);
    EXPECT_EQ(log, (std::vector<std::string>{"a5"}));
    loop.advance_seconds(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a5", "b15", "c15"}));
    EXPECT_EQ(loop.pending_timers(), 1u);
    EXPECT_EQ(clock.now(), 15000);
}

TEST_F(ManualLoop, TimerMadeDuringAPassWaitsForTheNextPass) {
    loop.add_timer(0, [&] {
        log.push_back("first");
        loop.add_timer(0, [&] { log.push_back("made by first"); });
    });
    loop.add_timer(0, [&] { log.push_back("second"); });
    EXPECT_EQ(loop.run_pending(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(loop.run_pending(), 1);
    EXPECT_EQ(log.back(), "made by first");
}

TEST_F(ManualLoop, AdvanceRunsARepeatingTickAtEachDueTime) {
    std::vector<HostClock::Millis> at;
    std::function<void()> tick = [&] {
        at.push_back(clock.now());
        loop.add_timer_seconds(15, tick);
    };
    loop.add_timer_seconds(15, tick);
    loop.advance_seconds(60);
    EXPECT_EQ(at, (std::vector<HostClock::Millis>{15000, 30000, 45000, 60000}));
    loop.advance_seconds(14);
    EXPECT_EQ(at.size(), 4u);
}

TEST_F(ManualLoop, StepOfTheTimeOfDayNeitherBurstsNorSkipsTicks) {
    std::vector<std::string> seen;
    std::function<void()> tick = [&] {
        const CivilTime t = clock.time_of_day();
        seen.push_back(format_moment(t));
        loop.add_timer_seconds(15, tick);
    };
    loop.add_timer_seconds(15, tick);
    loop.advance_seconds(15);
    clock.step_time_of_day(3600);  // clocks go forward an hour
    loop.advance_seconds(15);
    clock.step_time_of_day(-7200);  // and back two
    loop.advance_seconds(15);
    EXPECT_EQ(seen, (std::vector<std::string>{"2024-03-04 12:00:15", "2024-03-04 13:00:30",
                                              "2024-03-04 11:00:45"}));
}

TEST_F(ManualLoop, CancelledTimerDoesNotRun) {
    auto id = loop.add_timer_seconds(1, [&] { log.push_back("cancelled"); });
    loop.add_timer_seconds(1, [&] { log.push_back("kept"); });
    EXPECT_TRUE(loop.cancel_timer(id));
    EXPECT_FALSE(loop.cancel_timer(id));
    loop.advance_seconds(2);
    EXPECT_EQ(log, (std::vector<std::string>{"kept"}));
}

TEST_F(ManualLoop, TimerThatReschedulesAtOneInstantForeverIsStopped) {
    std::function<void()> again = [&] { loop.add_timer(0, again); };
    loop.add_timer(0, again);
    EXPECT_THROW(loop.advance_seconds(1), std::logic_error);
}

TEST_F(ManualLoop, ReadableFdCallsBackAndUnwatchStops) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string got;
    loop.watch(p[0], EventLoop::readable, [&](int fd, unsigned events) {
        ASSERT_TRUE(events & EventLoop::readable);
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        loop.unwatch(fd);
    });
    EXPECT_EQ(loop.run_pending(), 0);
    ASSERT_EQ(write(p[1], "hi", 2), 2);
    EXPECT_EQ(loop.run_pending(), 1);
    EXPECT_EQ(got, "hi");
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(loop.run_pending(), 0);
    EXPECT_FALSE(loop.watching(p[0]));
    close(p[0]);
    close(p[1]);
}

TEST_F(ManualLoop, RunUntilStoppedServesPostsAndAdvanceFromThem) {
    std::thread other([&] {
        loop.post([&] { loop.advance_seconds(15); });
        loop.post([&] { loop.stop(); });
    });
    int ran = 0;
    loop.add_timer_seconds(15, [&] { ++ran; });
    loop.run_until_stopped();  // waits in poll until the posts arrive; no spinning
    other.join();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(clock.now(), 15000);
}

TEST(WallLoop, WaitsForTheTimerOnTheRealClock) {
    HostClock clock;
    clock.use_settable(*parse_moment("2024-03-04 12:00:00"), 100.0);
    EventLoop loop(clock);
    bool ran = false;
    loop.add_timer_seconds(2, [&] {  // 20 real ms
        ran = true;
        loop.stop();
    });
    loop.run_until_stopped();
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.now(), 2000);
    EXPECT_THROW(loop.advance(1), std::logic_error);
}

TEST(WallLoop, PostFromAnotherThreadWakesThePoll) {
    HostClock clock;
    clock.use_wall();
    EventLoop loop(clock);
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.post([&] { loop.stop(); });
    });
    loop.run_until_stopped();  // no timer, no fd: only the post can end it
    worker.join();
    EXPECT_TRUE(loop.stopped());
}

TEST(WallLoop, StopsOnSignal) {
    HostClock clock;
    clock.use_wall();
    EventLoop loop(clock);
    loop.stop_on_signals({SIGUSR1});
    loop.add_timer(10, [] { ::kill(::getpid(), SIGUSR1); });
    loop.run_until_stopped();
    EXPECT_EQ(loop.last_signal(), SIGUSR1);
    // Leave SIGUSR1 blocked but drained; nothing else in this binary uses it.
}

}  // namespace
}  // namespace bbshost
