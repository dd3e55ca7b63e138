// password_worker.h - Argon2id password checks off the event loop.
//
// A check costs tens of milliseconds and tens of megabytes by design, so it
// runs on one of a few worker threads; the answer comes back to the loop's
// thread through EventLoop::post, so the tick and the other callers never
// wait for it. The password is wiped from memory once checked. The workers
// are host threads (core/host_thread.h): the stop signals reach the loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bbshost/loop/event_loop.h"

namespace bbshost {

class PasswordWorker {
public:
    // DONE gets true when the password matched the hash.
    using Done = std::function<void(bool matched)>;

    // Starts THREADS (at least 1) worker threads that post to LOOP, which
    // must outlive this.
    PasswordWorker(EventLoop &loop, int threads);
    // Stops the threads: checks not started are dropped (their DONE is never
    // called), running ones finish, and their DONE is still posted.
    ~PasswordWorker();
    PasswordWorker(const PasswordWorker &) = delete;
    PasswordWorker &operator=(const PasswordWorker &) = delete;

    // Checks PASSWORD against HASH (password.h verify_password_hash) on a
    // worker thread; DONE runs later on the loop's thread.
    void check(std::string hash, std::string password, Done done);

    // Checks queued and not yet started.
    std::size_t queued() const;
    // Checks run so far (each counted before its DONE is posted), and of
    // those the ones against an account's hash: every check but those
    // against dummy_password_hash() (an unknown or a held user id).
    std::size_t checks_run() const { return checks_run_.load(); }
    std::size_t account_checks_run() const { return account_checks_run_.load(); }

private:
    struct Job {
        std::string hash;
        std::string password;
        Done done;
    };
    void work();

    EventLoop &loop_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::atomic<std::size_t> checks_run_{0};
    std::atomic<std::size_t> account_checks_run_{0};
    std::vector<std::thread> threads_;
};

// Overwrites TEXT's characters with zero bytes and empties it.
void wipe(std::string &text);

}  // namespace bbshost
