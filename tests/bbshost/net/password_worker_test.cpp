// password_worker_test.cpp - password checks run on the worker and answer on
// the loop's thread, while the loop keeps turning, and are counted; the
// threads leave signals to the loop.
#include "bbshost/net/password_worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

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

TEST(PasswordWorker, StopsWithChecksQueued) {
    set_password_cost(minimum_password_cost());
    const std::string hash = hash_password("pw");
    HostClock clock;  // wall time
    EventLoop loop(clock);
    {
        PasswordWorker worker(loop, 1);
        for (int i = 0; i < 20; ++i) worker.check(hash, "pw", [](bool) {});
    }  // joins without running the queue
    SUCCEED();
}

// The blocked-signal mask of thread TID, from /proc.
unsigned long long blocked_signals(const std::string &tid) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

TEST(PasswordWorker, ThreadsLeaveSignalsToTheLoop) {
    HostClock clock;  // wall time
    EventLoop loop(clock);
    PasswordWorker worker(loop, 2);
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
    EXPECT_GE(workers, 2);
}

}  // namespace
}  // namespace bbshost
