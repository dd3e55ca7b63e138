// password_worker.cpp - the worker threads and their queue.
#include "bbshost/net/password_worker.h"

#include <pthread.h>
#include <signal.h>
#include <sodium.h>

#include <algorithm>

#include "bbshost/accounts/password.h"

namespace bbshost {

void wipe(std::string &text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

PasswordWorker::PasswordWorker(EventLoop &loop, int threads) : loop_(loop) {
    // The workers take no signals: SIGINT and SIGTERM belong to the loop's
    // thread, which may block them only later (EventLoop::stop_on_signals),
    // and a thread started now would otherwise take them and end the host.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int count = std::max(1, threads);
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

PasswordWorker::~PasswordWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Job &job : jobs_) wipe(job.password);
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

void PasswordWorker::check(std::string hash, std::string password, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(hash), std::move(password), std::move(done)});
    }
    wake_.notify_one();
}

std::size_t PasswordWorker::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void PasswordWorker::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const bool matched = verify_password_hash(job.hash, job.password);
        wipe(job.password);
        if (job.hash != dummy_password_hash()) ++account_checks_run_;
        ++checks_run_;
        loop_.post([done = std::move(job.done), matched] { done(matched); });
    }
}

}  // namespace bbshost
