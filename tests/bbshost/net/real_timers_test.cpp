// real_timers_test.cpp - the real-time timers fire in due order on the event
// loop, whatever the host clock does, and can be cancelled.
#include "bbshost/net/real_timers.h"

#include <gtest/gtest.h>

#include <string>

namespace bbshost {
namespace {

// Turns LOOP until DONE or about two seconds have passed.
template <class Done>
void turn_until(EventLoop &loop, Done done) {
    for (int i = 0; i < 200 && !done(); ++i) loop.run_once(10);
}

TEST(RealTimers, FireInDueOrderWithTheHostClockStanding) {
    HostClock clock;
    clock.use_manual(*parse_moment("2024-03-04 12:00:00"));
    EventLoop loop(clock);
    RealTimers timers(loop);
    std::string order;
    timers.add(60, [&] { order += "c"; });
    timers.add(0, [&] { order += "a"; });
    timers.add(30, [&] { order += "b"; });
    const RealTimers::Id gone = timers.add(40, [&] { order += "x"; });
    EXPECT_TRUE(timers.cancel(gone));
    EXPECT_FALSE(timers.cancel(gone));
    EXPECT_FALSE(timers.cancel(0));
    turn_until(loop, [&] { return order.size() == 3; });
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(RealTimers, TimerAddedByATimerRunsLater) {
    HostClock clock;  // wall time
    EventLoop loop(clock);
    RealTimers timers(loop);
    int runs = 0;
    timers.add(0, [&] {
        ++runs;
        timers.add(0, [&] { ++runs; });
        EXPECT_EQ(runs, 1);
    });
    turn_until(loop, [&] { return runs == 2; });
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace bbshost
