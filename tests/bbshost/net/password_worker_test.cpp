// password_worker_test.cpp - password checks run on the worker and answer on
// the loop's thread, while the loop keeps turning, and are counted; the
// threads leave signals to the loop.
#include "bbshost/net/password_worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "bbshost/accounts/password.h"

namespace bbshost {
namespace {

TEST(PasswordWorker, AnswersOnTheLoopThread) {
    set_password_cost(minimum_password_cost());
    const std::string hash = hash_password("right horse");
    HostClock clock;  // wall time
    EventLoop loop(clock);
    PasswordWorker worker(loop, 2);
    const std::thread::id loop_thread = std::this_thread::get_id();
    int answers = 0;
    bool right = false, wrong = true, dummy = true;
    worker.check(hash, "right horse", [&](bool ok) {
        EXPECT_EQ(std::this_thread::get_id(), loop_thread);
        right = ok;
        ++answers;
    });
    worker.check(hash, "wrong horse", [&](bool ok) {
        wrong = ok;
        ++answers;
    });
    worker.check(dummy_password_hash(), "right horse", [&](bool ok) {
        dummy = ok;
        ++answers;
    });
    for (int i = 0; i < 1000 && answers < 3; ++i) loop.run_once(10);
    EXPECT_EQ(answers, 3);
    EXPECT_TRUE(right);
    EXPECT_FALSE(wrong);
    EXPECT_FALSE(dummy);
    // Three checks ran, two of them against an account's hash.
    EXPECT_EQ(worker.checks_run(), 3u);
    EXPECT_EQ(worker.account_checks_run(), 2u);
}

// Stopped while its one thread runs a check and more wait: the running check
// finishes and its answer still comes, once, on the loop; the waiting ones
// are dropped with their callbacks, which never run; nothing of them is kept.
TEST(PasswordWorker, StopsWithChecksQueued) {
    // Checks at the default cost take tens of milliseconds each, so the
    // queue is still long when the stop comes right after the first starts;
    // only the one running is paid for.
    set_password_cost(interactive_password_cost());
    const std::string hash = hash_password("pw");
    set_password_cost(minimum_password_cost());
    HostClock clock;  // wall time
    EventLoop loop(clock);
    constexpr int kChecks = 100;
    std::vector<int> answers(kChecks, 0);
    std::vector<bool> matched(kChecks, false);
    std::vector<std::weak_ptr<int>> callbacks(kChecks);  // expires when check I's callback is gone
    std::size_t queued_at_stop = 0;
    {
        PasswordWorker worker(loop, 1);
        for (int i = 0; i < kChecks; ++i) {
            auto held = std::make_shared<int>(i);
            callbacks[size_t(i)] = held;
            worker.check(hash, "pw", [&answers, &matched, held](bool ok) {
                ++answers[size_t(*held)];
                matched[size_t(*held)] = ok;
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (worker.queued() == size_t(kChecks) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        queued_at_stop = worker.queued();
        ASSERT_LT(queued_at_stop, size_t(kChecks)) << "the worker never started a check";
        ASSERT_GT(queued_at_stop, 0u) << "the worker ran every check before the stop";
    }  // the stop: returns once the running check is done
    std::vector<int> posted;  // checks whose callback the loop still holds
    for (int i = 0; i < kChecks; ++i)
        if (!callbacks[size_t(i)].expired()) posted.push_back(i);
    // The first check had started, so its answer is posted; the checks still
    // queued when the stop began are dropped. (One thread runs the rest one
    // after the other: running them all would take it seconds, the stop
    // comes a few instructions after the count was read.)
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), 0);
    EXPECT_LT(posted.size(), size_t(kChecks)) << "the stop ran the queued checks";
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), kChecks) << "an answer ran off the loop";

    for (int pass = 0; pass < 1000 && std::count(answers.begin(), answers.end(), 0) > kChecks - int(posted.size());
         ++pass)
        loop.run_once(10);
    for (int i = 0; i < kChecks; ++i) {
        const bool was_posted = std::find(posted.begin(), posted.end(), i) != posted.end();
        EXPECT_EQ(answers[size_t(i)], was_posted ? 1 : 0) << "check " << i;
        EXPECT_EQ(matched[size_t(i)], was_posted) << "check " << i;
        EXPECT_TRUE(callbacks[size_t(i)].expired()) << "check " << i << "'s callback is still held";
    }
    // The posted ones are taken in order: no check after a dropped one ran.
    for (size_t k = 0; k < posted.size(); ++k) EXPECT_EQ(posted[k], int(k));
}

// The blocked-signal mask of thread TID, from /proc.
unsigned long long blocked_signals(const std::string &tid) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM, 15 on Linux, is 0x4000.
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    // Zero reads as nothing blocked, so an unreadable status fails the expectations.
    return 0;
}

TEST(PasswordWorker, ThreadsLeaveSignalsToTheLoop) {
    HostClock clock;  // wall time
    EventLoop loop(clock);
    PasswordWorker worker(loop, 2);
    // On Linux the main thread's id equals the process id; every other thread found is taken for a
    // worker.
    const std::string main_thread = std::to_string(::getpid());
    int workers = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename();
        if (tid == main_thread) continue;
        ++workers;
        const unsigned long long mask = blocked_signals(tid);
        EXPECT_TRUE(mask & (1ull << (SIGTERM - 1))) << tid;
        EXPECT_TRUE(mask & (1ull << (SIGINT - 1))) << tid;
    }
    // Without this, a listing that showed no workers would pass unchecked.
    EXPECT_GE(workers, 2);
}

}  // namespace
}  // namespace bbshost
