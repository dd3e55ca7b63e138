// console_reader.h - the console's reads of host.db off the event loop: a
// thread of its own with a read-only connection to the folder's host.db,
// which runs one job at a time in order and hands each result back to the
// loop's thread (EventLoop::post). The ledger, the audit journal, the
// earnings and the account lists can be long; read here they never hold
// the loop, and SQLite's locking keeps them consistent with the host's
// writes (each job reads one snapshot).
//
// Jobs queued when the reader is destroyed are dropped (their DONE never
// runs); a running one finishes first.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bbshost {

class EventLoop;

class ConsoleReader {
public:
    // Opens FOLDER/host.db read-only on a new host thread that posts to
    // LOOP (which must outlive this). Throws std::runtime_error naming the
    // file when it cannot be opened.
    ConsoleReader(const std::filesystem::path &folder, EventLoop &loop);
    ~ConsoleReader();
    ConsoleReader(const ConsoleReader &) = delete;
    ConsoleReader &operator=(const ConsoleReader &) = delete;

    // Runs WORK on the reader's thread with its connection inside one read
    // transaction, then DONE with WORK's result on the loop's thread. An
    // exception WORK throws reaches DONE as the result's error (see Result).
    template <class T>
    void read(std::function<T(sqlite3 *)> work, std::function<void(T result, std::string error)> done);

    // Jobs waiting (not yet started).
    std::size_t waiting() const;

private:
    using Job = std::function<std::function<void()>(sqlite3 *)>;  // runs on the thread; its answer on the loop
    void queue(Job job);
    void work();

    EventLoop &loop_;
    sqlite3 *db_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted answers run only while this lives
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

template <class T>
void ConsoleReader::read(std::function<T(sqlite3 *)> work, std::function<void(T result, std::string error)> done) {
    queue([work = std::move(work), done = std::move(done)](sqlite3 *db) -> std::function<void()> {
        try {
            auto result = std::make_shared<T>(work(db));
            return [done, result] { done(std::move(*result), {}); };
        } catch (const std::exception &e) {
            std::string error = e.what();
            return [done, error] { done(T{}, error); };
        }
    });
}

}  // namespace bbshost
