// password_worker.cpp - the worker threads and their queue.
#include "bbshost/net/password_worker.h"

#include <sodium.h>

#include <algorithm>

#include "bbshost/accounts/password.h"
#include "bbshost/core/host_thread.h"

namespace bbshost {

void wipe(std::string &text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

PasswordWorker::PasswordWorker(EventLoop &loop, int threads) : loop_(loop) {
    // Started as every host thread is: the stop signals belong to the loop.
    const int count = std::max(1, threads);
    for (int i = 0; i < count; ++i) threads_.push_back(start_host_thread("bbs-password", [this] { work(); }));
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
