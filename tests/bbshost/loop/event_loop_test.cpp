// event_loop_test.cpp - the event loop: timer order, timers made in a pass,
// manual advance, a step of the time of day, many timers and cancels against
// a model, file descriptors (interest changes, unwatching inside a batch, a
// reused fd number), wake-ups from another thread and stopping on a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bbshost/loop/event_loop.h"

namespace bbshost {
namespace {

// Drives an EventLoop through its public calls and checks which callbacks ran, in what order and
// at what clock reading. Tests on this fixture use a manual clock, so time moves only through
// advance or advance_seconds, while run_pending makes one pass over what is ready and returns how
// many callbacks ran. The callbacks record into locals of the test by reference, so the loop must
// not run them after the test body ends. The WallLoop tests build their own clock and loop on
// running time and leave run_until_stopped through a timer, a post from another thread or a
// signal.
class ManualLoop : public ::testing::Test {
protected:
    // The body runs after both members are built, so the clock turns manual when the loop is
    // already tied to it. Its millisecond count starts at 0 here: 15 seconds later now() reads
    // 15000.
    ManualLoop() { clock.use_manual(*parse_moment("2024-03-04 12:00:00")); }
    // Must stay declared before the loop, which is built from it: members are initialised in this
    // order and destroyed in reverse, so the clock outlives the loop.
    HostClock clock;
    EventLoop loop{clock};
    std::vector<std::string> log;
};

TEST_F(ManualLoop, TimersRunInDueOrderThenCreationOrder) {
    // b15 and c15 share a due time, so only creation order can separate them, and a5 is created
    // between them but due before both.
    loop.add_timer_seconds(15, [&] { log.push_back("b15"); });
    loop.add_timer_seconds(5, [&] { log.push_back("a5"); });
    loop.add_timer_seconds(15, [&] { log.push_back("c15"); });
    loop.add_timer_seconds(30, [&] { log.push_back("d30"); });
    // At 14 s only a5 is due. One more second puts the clock exactly on the due time of b15 and
    // c15, which is enough for them to fire.
    loop.advance_seconds(14);
    EXPECT_EQ(log, (std::vector<std::string>{"a5"}));
    loop.advance_seconds(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a5", "b15", "c15"}));
    EXPECT_EQ(loop.pending_timers(), 1u);
    EXPECT_EQ(clock.now(), 15000);
}

TEST_F(ManualLoop, TimerMadeDuringAPassWaitsForTheNextPass) {
    // A delay of 0 is due at once, and the inner timer is created while the pass is still running.
    // If that pass took it up as well, the first run_pending would return 3 and not 2.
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
    // A named std::function lets the callback schedule itself again. It refers to itself by
    // reference, so it must stay in scope as long as the loop can still run a timer made from it.
    std::function<void()> tick = [&] {
        at.push_back(clock.now());
        loop.add_timer_seconds(15, tick);
    };
    loop.add_timer_seconds(15, tick);
    // One call covers four due times, and the clock must stand on each of them while its callback
    // runs. A clock that jumped straight to 60000 would record 60000 first and put the next tick
    // at 75000.
    loop.advance_seconds(60);
    EXPECT_EQ(at, (std::vector<HostClock::Millis>{15000, 30000, 45000, 60000}));
    // The clock is now at 74000 and the next tick is due at 75000, so the count stays at four.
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
    // Timers count elapsed milliseconds and not the time of day, so the second tick still comes 15
    // s after the first and just reads an hour later, 13:00:30.
    clock.step_time_of_day(3600);  // clocks go forward an hour
    loop.advance_seconds(15);
    // The two steps add up to 3600 - 7200 = -3600 seconds, so the tick 45 s after the start reads
    // 11:00:45.
    clock.step_time_of_day(-7200);  // and back two
    loop.advance_seconds(15);
    EXPECT_EQ(seen, (std::vector<std::string>{"2024-03-04 12:00:15", "2024-03-04 13:00:30",
                                              "2024-03-04 11:00:45"}));
}

TEST_F(ManualLoop, CancelledTimerDoesNotRun) {
    // Both timers have the same due time, so the cancel has to pick its target by id.
    auto id = loop.add_timer_seconds(1, [&] { log.push_back("cancelled"); });
    loop.add_timer_seconds(1, [&] { log.push_back("kept"); });
    EXPECT_TRUE(loop.cancel_timer(id));
    // A used id is dead: cancelling it again reports false.
    EXPECT_FALSE(loop.cancel_timer(id));
    loop.advance_seconds(2);
    EXPECT_EQ(log, (std::vector<std::string>{"kept"}));
}

TEST_F(ManualLoop, TimerThatReschedulesAtOneInstantForeverIsStopped) {
    // Each run makes another timer due at the same instant, so the clock could never move past it.
    // The loop has to give up with a logic_error, or advance_seconds would not return.
    std::function<void()> again = [&] { loop.add_timer(0, again); };
    loop.add_timer(0, again);
    EXPECT_THROW(loop.advance_seconds(1), std::logic_error);
}

TEST_F(ManualLoop, ReadableFdCallsBackAndUnwatchStops) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string got;
    // The callback removes its own watch while it is being called, so the loop must cope with the
    // entry going away under a running callback.
    loop.watch(p[0], EventLoop::readable, [&](int fd, unsigned events) {
        // ASSERT macros return from the enclosing function, here the lambda alone, so the test
        // body carries on after a failure.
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
    // Nobody reads this byte, so the pipe stays readable and the 0 below can only come from the
    // removed watch.
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(loop.run_pending(), 0);
    EXPECT_FALSE(loop.watching(p[0]));
    close(p[0]);
    close(p[1]);
}

TEST_F(ManualLoop, ManyTimersWithCancelsFollowAModel) {
    // The loop against a map of (due, id): random adds, cancels (of pending,
    // fired and unknown ids) and advances; every firing in model order.
    std::mt19937 rng(20261222);
    // The key puts the timer that must fire next at begin(). Equal due times fall back to the id,
    // which gives creation order as long as later timers get larger ids.
    std::map<std::pair<HostClock::Millis, EventLoop::TimerId>, int> model;
    // Holds pending timers only: cancelling and firing both erase the id, so finding it here tells
    // whether cancel_timer must return true.
    std::map<EventLoop::TimerId, HostClock::Millis> due_of;
    // Ids stay in this list for good, so a random pick also hits timers that have fired or were
    // cancelled.
    std::vector<EventLoop::TimerId> ever;
    std::vector<int> fired, expected;
    int next_tag = 0;
    for (int step = 0; step < 20000; ++step) {
        // 0 to 4 add a timer, 5 to 7 cancel one, 8 tries ids that were never handed out and 9
        // advances the clock. Before the first timer exists, 5 to 7 end up in the advance branch
        // too.
        const unsigned what = rng() % 10;
        if (what < 5) {
            const HostClock::Millis delay = static_cast<HostClock::Millis>(rng() % 2000);
            const int tag = next_tag++;
            const EventLoop::TimerId id = loop.add_timer(delay, [&fired, tag] { fired.push_back(tag); });
            model.emplace(std::pair{clock.now() + delay, id}, tag);
            due_of.emplace(id, clock.now() + delay);
            ever.push_back(id);
        } else if (what < 8 && !ever.empty()) {
            const EventLoop::TimerId id = ever[rng() % ever.size()];
            const auto it = due_of.find(id);
            const bool pending = it != due_of.end();
            ASSERT_EQ(loop.cancel_timer(id), pending) << "timer " << id;
            if (pending) {
                model.erase(std::pair{it->second, id});
                due_of.erase(it);
            }
        } else if (what == 8) {
            ASSERT_FALSE(loop.cancel_timer(0));
            ASSERT_FALSE(loop.cancel_timer(1000000000));
        } else {
            const HostClock::Millis by = static_cast<HostClock::Millis>(rng() % 300);
            const HostClock::Millis target = clock.now() + by;
            // The model moves first. The callbacks make no timers of their own, so taking
            // everything due up to and including the target gives the full firing order of this
            // advance.
            while (!model.empty() && model.begin()->first.first <= target) {
                expected.push_back(model.begin()->second);
                // The id is read from the front entry of the model, so this erase must come before
                // the entry itself goes.
                due_of.erase(model.begin()->first.second);
                model.erase(model.begin());
            }
            loop.advance(by);
            ASSERT_EQ(fired, expected) << "after step " << step;
        }
        ASSERT_EQ(loop.pending_timers(), model.size());
        ASSERT_EQ(loop.next_due(), model.empty() ? -1 : model.begin()->first.first);
    }
    // Delays stay below 2000 ms, so 5000 ms passes every due time left, and the rest of the map is
    // already in firing order.
    loop.advance(5000);
    for (const auto &[key, tag] : model) expected.push_back(tag);
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(loop.pending_timers(), 0u);
    EXPECT_EQ(loop.next_due(), -1);
}

TEST_F(ManualLoop, TimerCancelledByAnEarlierTimerOfThePassDoesNotRun) {
    // Declared ahead of the first timer so that its callback can capture it by reference; the real
    // id is filled in before the advance runs anything.
    EventLoop::TimerId second = 0;
    loop.add_timer(10, [&] {
        log.push_back("first");
        // Both timers are due at 10, so the second is already due at this point. It must still
        // count as pending until its callback starts.
        EXPECT_TRUE(loop.cancel_timer(second));
    });
    second = loop.add_timer(10, [&] { log.push_back("second"); });
    loop.add_timer(10, [&] { log.push_back("third"); });
    loop.advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
}

// ---- file descriptors ----------------------------------------------------------

// A socket pair, closed at the end of the test.
struct SocketPair {
    // -1 means no descriptor, so the destructor has nothing to close when socketpair fails.
    int fd[2] = {-1, -1};
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fd) != 0) {
            // A constructor cannot use the ASSERT macros, because they return a value expression,
            // so the failure is recorded and the test goes on.
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        }
    }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // A copy would close the same two descriptors a second time.
    SocketPair(const SocketPair &) = delete;
    SocketPair &operator=(const SocketPair &) = delete;
};

TEST_F(ManualLoop, InterestChangesDecideWhatIsReported) {
    SocketPair s;
    std::vector<unsigned> seen;
    // The callback leaves the data unread, so what a case reports depends on its interest and on
    // data_waiting alone.
    loop.watch(s.fd[0], EventLoop::readable, [&](int, unsigned events) { seen.push_back(events); });
    // The cases run in order on one watch, so each of them also tests the change from the interest
    // of the case before.
    struct Case {
        const char *what;
        unsigned interest;
        bool data_waiting;
        unsigned expected;  // 0: no callback
    };
    const Case cases[] = {
        {"readable, nothing to read", EventLoop::readable, false, 0},
        {"writable, room to write", EventLoop::writable, false, EventLoop::writable},
        {"both, nothing to read", EventLoop::readable | EventLoop::writable, false, EventLoop::writable},
        {"the same interest again", EventLoop::readable | EventLoop::writable, false, EventLoop::writable},
        {"none, data waiting", 0, true, 0},
        {"readable, data waiting", EventLoop::readable, true, EventLoop::readable},
        {"both, data waiting", EventLoop::readable | EventLoop::writable, true,
         EventLoop::readable | EventLoop::writable},
        {"writable, data waiting", EventLoop::writable, true, EventLoop::writable},
        {"back to readable, data waiting", EventLoop::readable, true, EventLoop::readable},
    };
    for (const Case &c : cases) {
        char drain[64];
        // Removes the byte an earlier case may have left. The socket does not block, so read
        // returns -1 once it is empty and the loop ends.
        while (::read(s.fd[0], drain, sizeof drain) > 0) {
        }
        if (c.data_waiting) {
            ASSERT_EQ(::write(s.fd[1], "d", 1), 1);
        }
        loop.set_interest(s.fd[0], c.interest);
        seen.clear();
        const int ran = loop.run_pending();
        if (c.expected == 0) {
            EXPECT_EQ(ran, 0) << c.what;
            EXPECT_TRUE(seen.empty()) << c.what;
        } else {
            // Two events on one fd are one callback with both bits set, so the count is 1 here
            // too.
            EXPECT_EQ(ran, 1) << c.what;
            EXPECT_EQ(seen, (std::vector<unsigned>{c.expected})) << c.what;
        }
    }
    loop.unwatch(s.fd[0]);
    loop.set_interest(s.fd[0], EventLoop::writable);  // not watched: no effect
    EXPECT_FALSE(loop.watching(s.fd[0]));
    EXPECT_EQ(loop.run_pending(), 0);
}

TEST_F(ManualLoop, HangUpIsReportedWhateverTheInterest) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<unsigned> seen;
    loop.watch(p[0], 0, [&](int fd, unsigned events) {
        seen.push_back(events);
        // A hang-up does not go away by itself, so without this each later pass would report it
        // again.
        loop.unwatch(fd);
    });
    EXPECT_EQ(loop.run_pending(), 0);
    ::close(p[1]);
    EXPECT_EQ(loop.run_pending(), 1);
    EXPECT_EQ(seen, (std::vector<unsigned>{EventLoop::failed}));
    ::close(p[0]);
}

TEST_F(ManualLoop, UnwatchingAnotherFdReadyInTheSameBatchDropsItsEvent) {
    // Both fds are ready in one pass; whichever callback runs first unwatches
    // the other, whose event is already in the batch.
    SocketPair a, b;
    ASSERT_EQ(::write(a.fd[1], "a", 1), 1);
    ASSERT_EQ(::write(b.fd[1], "b", 1), 1);
    int calls = 0;
    loop.watch(a.fd[0], EventLoop::readable, [&](int, unsigned) {
        ++calls;
        loop.unwatch(b.fd[0]);
    });
    loop.watch(b.fd[0], EventLoop::readable, [&](int, unsigned) {
        ++calls;
        loop.unwatch(a.fd[0]);
    });
    EXPECT_EQ(loop.run_pending(), 1);
    EXPECT_EQ(calls, 1);
    // Which callback runs first is left open, so the test only asks that exactly one of the two is
    // still watched.
    EXPECT_NE(loop.watching(a.fd[0]), loop.watching(b.fd[0]));
}

TEST_F(ManualLoop, FdReplacedInsideABatchDoesNotGetTheOldEvent) {
    // Whichever callback runs first closes the other's fd and puts a fresh,
    // empty socket under the same number with a new callback: the event of
    // the old socket, still in the batch, must not reach the new callback.
    SocketPair a, b;
    ASSERT_EQ(::write(a.fd[1], "a", 1), 1);
    ASSERT_EQ(::write(b.fd[1], "b", 1), 1);
    SocketPair fresh;
    std::vector<std::string> calls;
    int replaced = -1;
    // The old watch goes first, then dup3 closes the old socket and puts the fresh one under its
    // number in one step, and only then is the number watched with the new callback.
    auto replace = [&](int other) {
        loop.unwatch(other);
        ASSERT_EQ(::dup3(fresh.fd[0], other, O_CLOEXEC), other);  // closes the old socket
        replaced = other;
        loop.watch(other, EventLoop::readable, [&](int, unsigned) { calls.push_back("new"); });
    };
    loop.watch(a.fd[0], EventLoop::readable, [&](int, unsigned) {
        calls.push_back("a");
        replace(b.fd[0]);
    });
    loop.watch(b.fd[0], EventLoop::readable, [&](int, unsigned) {
        calls.push_back("b");
        replace(a.fd[0]);
    });
    EXPECT_EQ(loop.run_pending(), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0], "new");
    // The callback of the first pass never read its byte, so it runs again and puts the fresh
    // socket under the other number once more.
    EXPECT_EQ(loop.run_pending(), 1);  // the other old socket's data is still there
    EXPECT_EQ(calls.size(), 2u);
    // calls[0] names the side that is still watched with unread data; left in place, it would be
    // reported in the passes below.
    loop.unwatch(calls[0] == "a" ? a.fd[0] : b.fd[0]);
    calls.clear();
    EXPECT_EQ(loop.run_pending(), 0);  // the fresh socket has nothing to read
    // The replaced number is a duplicate of fresh.fd[0], so a byte written to the other end of
    // that pair arrives there.
    ASSERT_EQ(::write(fresh.fd[1], "n", 1), 1);
    EXPECT_EQ(loop.run_pending(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"new"}));
    loop.unwatch(replaced);
}

TEST_F(ManualLoop, ReusedFdNumberIsWatchedAfresh) {
    struct Case {
        const char *what;
        bool unwatch_before_close;
    };
    // In the second case the loop gets no unwatch before the close, so the later watch has to
    // replace whatever it still holds for that number.
    for (const Case c : {Case{"unwatched, then closed", true}, Case{"closed while watched", false}}) {
        int first[2];
        ASSERT_EQ(::pipe2(first, O_NONBLOCK | O_CLOEXEC), 0);
        int old_calls = 0;
        loop.watch(first[0], EventLoop::readable, [&](int, unsigned) { ++old_calls; });
        const int number = first[0];
        if (c.unwatch_before_close) loop.unwatch(number);
        ::close(first[0]);
        ::close(first[1]);
        int second[2];
        ASSERT_EQ(::pipe2(second, O_NONBLOCK | O_CLOEXEC), 0);
        ASSERT_EQ(second[0], number) << c.what << ": the lowest free number comes back";
        std::string got;
        loop.watch(second[0], EventLoop::readable, [&](int fd, unsigned) {
            char buf[8];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        });
        EXPECT_EQ(loop.run_pending(), 0) << c.what;
        ASSERT_EQ(::write(second[1], "re", 2), 2);
        EXPECT_EQ(loop.run_pending(), 1) << c.what;
        EXPECT_EQ(got, "re") << c.what;
        EXPECT_EQ(old_calls, 0) << c.what;
        // Watching it again replaces the callback.
        int replaced_calls = 0;
        loop.watch(second[0], EventLoop::readable, [&](int, unsigned) { ++replaced_calls; });
        ASSERT_EQ(::write(second[1], "x", 1), 1);
        EXPECT_EQ(loop.run_pending(), 1) << c.what;
        EXPECT_EQ(replaced_calls, 1) << c.what;
        loop.unwatch(second[0]);
        ::close(second[0]);
        ::close(second[1]);
    }
}

TEST_F(ManualLoop, WatchingWhatIsNoFdFailsWithAClearError) {
    EXPECT_THROW(loop.watch(-1, EventLoop::readable, [](int, unsigned) {}), std::system_error);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_THROW(loop.watch(p[0], EventLoop::readable, [](int, unsigned) {}), std::system_error);
    // A watch that throws must leave no entry behind.
    EXPECT_FALSE(loop.watching(p[0]));
}

TEST_F(ManualLoop, ManyReadyFdsInOnePassAreAllServed) {
    // More ready fds than epoll_wait's first buffer holds: every one is served,
    // over as many passes as the buffer needs, none twice.
    std::vector<std::unique_ptr<SocketPair>> pairs;
    std::map<int, int> calls;
    // The pairs keep 600 descriptors open at once, so the process limit must allow more than that.
    for (int i = 0; i < 300; ++i) {
        pairs.push_back(std::make_unique<SocketPair>());
        const int fd = pairs.back()->fd[0];
        ASSERT_EQ(::write(pairs.back()->fd[1], "r", 1), 1);
        loop.watch(fd, EventLoop::readable, [&](int f, unsigned) {
            char c;
            // Taking the only byte ends the readiness. If the same fd were served twice, this read
            // would return -1 and fail.
            ASSERT_EQ(::read(f, &c, 1), 1);
            ++calls[f];
        });
    }
    int ran = 0;
    // The bound of 20 passes makes a loop that stops serving fail the count below and not hang.
    for (int pass = 0; pass < 20 && ran < 300; ++pass) ran += loop.run_pending();
    EXPECT_EQ(ran, 300);
    EXPECT_EQ(calls.size(), 300u);
    for (const auto &[fd, n] : calls) EXPECT_EQ(n, 1) << "fd " << fd;
    EXPECT_EQ(loop.run_pending(), 0);
    for (const auto &p : pairs) loop.unwatch(p->fd[0]);
}

TEST_F(ManualLoop, RunUntilStoppedServesPostsAndAdvanceFromThem) {
    std::thread other([&] {
        loop.post([&] { loop.advance_seconds(15); });
        loop.post([&] { loop.stop(); });
    });
    int ran = 0;
    // The other thread may post before this timer exists. That does no harm, because posted work
    // waits for run_until_stopped and then runs in the order posted: the advance fires the timer,
    // then the stop ends the run.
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
    // This clock runs on by itself and may be past 2000 when the callback is reached, so equality
    // would not hold.
    EXPECT_GE(clock.now(), 2000);
    EXPECT_THROW(loop.advance(1), std::logic_error);
}

TEST(WallLoop, PostFromAnotherThreadWakesThePoll) {
    HostClock clock;
    clock.use_wall();
    EventLoop loop(clock);
    std::thread worker([&] {
        // The sleep gives the loop time to start waiting before the post; the result is the same
        // if it has not.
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
    // Has to come before the kill, since the default action of SIGUSR1 ends the process.
    loop.stop_on_signals({SIGUSR1});
    loop.add_timer(10, [] { ::kill(::getpid(), SIGUSR1); });
    loop.run_until_stopped();
    EXPECT_EQ(loop.last_signal(), SIGUSR1);
    // Leave SIGUSR1 blocked but drained; nothing else in this binary uses it.
}

// A signal with a handler runs it each time and the loop goes on; the stop
// signals still stop it, also when they arrive together with the handled one.
TEST(WallLoop, ASignalWithAHandlerRunsItAndTheLoopGoesOn) {
    HostClock clock;
    clock.use_wall();
    EventLoop loop(clock);
    loop.stop_on_signals({SIGUSR1});
    int handled = 0;
    loop.on_signal(SIGUSR2, [&] { ++handled; });
    loop.add_timer(10, [&] {
        ::kill(::getpid(), SIGUSR2);
        loop.add_timer(10, [&] {
            EXPECT_FALSE(loop.stopped());
            EXPECT_EQ(handled, 1);
            ::kill(::getpid(), SIGUSR2);
            ::kill(::getpid(), SIGUSR1);
        });
    });
    loop.run_until_stopped();
    EXPECT_EQ(loop.last_signal(), SIGUSR1);
    EXPECT_EQ(handled, 2);
    // The handled signal is blocked and read by the loop, the stop signal too.
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 1);
    EXPECT_EQ(sigismember(&mask, SIGUSR2), 1);
}

}  // namespace
}  // namespace bbshost
