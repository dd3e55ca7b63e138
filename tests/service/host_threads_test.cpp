// host_threads_test.cpp - every thread of a running host blocks the signals
// that stop it or make it re-read its configuration, read from the kernel
// itself (/proc/self/task/*/status, SigBlk): the threads start_host_thread
// starts, and every thread of a host with background commits and password
// workers while it serves a caller.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bbshost/core/host_thread.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

namespace fs = std::filesystem;

struct ThreadMask {
    std::string name;      // comm
    uint64_t blocked = 0;  // SigBlk: bit N-1 for signal N
};

// Every thread of this process with its name and blocked signals.
std::map<long, ThreadMask> process_threads() {
    std::map<long, ThreadMask> threads;
    for (const auto &entry : fs::directory_iterator("/proc/self/task")) {
        ThreadMask t;
        std::ifstream(entry.path() / "comm") >> t.name;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) t.blocked = std::stoull(line.substr(7), nullptr, 16);
        threads[std::stol(entry.path().filename().string())] = t;
    }
    return threads;
}

bool blocks(uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1; }

std::string mask_text(uint64_t mask) {
    std::string text;
    for (int s = 1; s <= 64; ++s)
        if (blocks(mask, s)) text += " " + std::to_string(s);
    return text.empty() ? " (none)" : text;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The mask and the name of a thread start_host_thread started, as the thread
// reads them at its start.
struct Seen {
    sigset_t mask;
    std::string name;
};

Seen started_as(const std::string &name) {
    Seen seen;
    std::thread t = start_host_thread(name, [&seen] {
        pthread_sigmask(SIG_BLOCK, nullptr, &seen.mask);
        char text[32] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        seen.name = text;
    });
    t.join();
    return seen;
}

TEST(HostThread, StartsWithEveryAsynchronousSignalBlockedAndLeavesTheCallersMask) {
    sigset_t none, before, after;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &before);
    const Seen seen = started_as("bbs-test");
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    const struct {
        int signal;
        bool blocked;
    } cases[] = {
        {SIGINT, true},   {SIGTERM, true},  {SIGHUP, true},   {SIGQUIT, true},   {SIGUSR1, true},
        {SIGUSR2, true},  {SIGCHLD, true},  {SIGPIPE, true},  {SIGALRM, true},   {SIGRTMIN, true},
        {SIGSEGV, false}, {SIGBUS, false},  {SIGFPE, false},  {SIGILL, false},   {SIGTRAP, false},
        {SIGSYS, false},  {SIGABRT, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sigismember(&seen.mask, c.signal) == 1, c.blocked) << "signal " << c.signal;
        EXPECT_EQ(sigismember(&after, c.signal), 0) << "the caller's mask changed: signal " << c.signal;
    }
    EXPECT_EQ(seen.name, "bbs-test");
}

TEST(HostThread, TakesTheFirstFifteenCharactersOfItsName) {
    EXPECT_EQ(started_as("bbs-a-very-long-thread-name").name, "bbs-a-very-long");
}

TEST(HostThread, BlockHostLoopSignalsBlocksTheThreeForTheCaller) {
    sigset_t none, before, after;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &before);
    block_host_loop_signals();
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (int s : kStopSignals) EXPECT_EQ(sigismember(&after, s), 1) << "signal " << s;
    EXPECT_EQ(sigismember(&after, SIGQUIT), 0);
}

// The fault seen today: the commit thread, started before the loop blocks
// anything, takes a SIGTERM by its default action.
TEST(HostThreads, EveryThreadOfARunningHostBlocksTheStopAndReloadSignals) {
    constexpr int kPasswordThreads = 3;
    NetTestOptions options;
    options.background_commits = true;
    options.net = [](NetOptions &net) { net.password_threads = kPasswordThreads; };
    NetTestHost host(options);
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    host.advance(15);  // a tick, committed on the commit thread

    const long loop_thread = gettid();
    std::map<long, ThreadMask> threads;
    host.host().loop().post([&] {
        threads = process_threads();
        host.host().stop();
    });
    EXPECT_EQ(host.host().run(), 0);

    std::map<std::string, int> named;
    for (const auto &[tid, t] : threads) {
        ++named[t.name];
        for (int s : kStopSignals)
            EXPECT_TRUE(blocks(t.blocked, s)) << "thread " << tid << " (" << t.name << (tid == loop_thread ? ", the loop's" : "")
                                              << ") does not block signal " << s << "; it blocks" << mask_text(t.blocked);
    }
    EXPECT_TRUE(threads.count(loop_thread));
    EXPECT_EQ(named["bbs-commit"], 1);
    EXPECT_EQ(named["bbs-fold"], 1);  // the charge journal's fold into host.db
    EXPECT_EQ(named["bbs-password"], kPasswordThreads);
    EXPECT_EQ(threads.size(), size_t(1 + 1 + 1 + kPasswordThreads)) << "a thread the test does not know of";
}

}  // namespace
}  // namespace bbshost::test
