// console_reader.cpp - the console's reads off the loop (console_reader.h).
#include "bbshost/console/console_reader.h"

#include <fmt/format.h>

#include <stdexcept>

#include "bbshost/core/host_thread.h"
#include "bbshost/loop/event_loop.h"

namespace bbshost {

ConsoleReader::ConsoleReader(const std::filesystem::path &folder, EventLoop &loop) : loop_(loop) {
    const std::string file = (folder / "host.db").string();
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error(fmt::format("{}: cannot open for the web console: {}", file, why));
    }
    sqlite3_busy_timeout(db_, 2000);  // a host's commit holds readers off only briefly
    thread_ = start_host_thread("console-read", [this] { work(); });
}

ConsoleReader::~ConsoleReader() {
    *alive_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    sqlite3_close(db_);
}

std::size_t ConsoleReader::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
}

void ConsoleReader::queue(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ConsoleReader::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // One snapshot for the whole job.
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        std::function<void()> answer = job(db_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        loop_.post([alive = alive_, answer = std::move(answer)] {
            if (*alive) answer();
        });
    }
}

}  // namespace bbshost
