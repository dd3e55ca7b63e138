// journal_fold.cpp - the background fold (journal_fold.h).
#include "bbshost/journal/journal_fold.h"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "bbshost/core/host_core.h"
#include "bbshost/core/host_thread.h"

namespace bbshost {

size_t fold_all(FoldTarget &target, std::span<const ChargeRow> rows) {
    size_t written = 0;
    int gave_way = 0;
    while (!rows.empty()) {
        const size_t n = std::min(rows.size(), FOLD_CHUNK_ROWS);
        try {
            written += target.fold(rows.first(n)).rows_folded;
        } catch (const FoldGaveWay &) {
            // A routine of a host in this process writes: a moment later.
            if (++gave_way > FOLD_GIVE_WAY_TRIES) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(FOLD_GIVE_WAY_MS));
            continue;
        }
        rows = rows.subspan(n);
    }
    return written;
}

JournalFold::JournalFold(std::unique_ptr<FoldTarget> target, ChargeJournal &journal, uint64_t folded,
                         std::function<void()> wake)
    : target_(std::move(target)), journal_(journal), wake_(std::move(wake)), folded_(folded) {
    thread_ = start_host_thread("bbs-fold", [this] { run(); });
}

JournalFold::~JournalFold() { stop(0); }

void JournalFold::add(std::vector<ChargeRow> rows) {
    if (rows.empty()) return;
    {
        std::lock_guard lock(mutex_);
        rows_.insert(rows_.end(), rows.begin(), rows.end());
        most_unfolded_ = std::max(most_unfolded_, rows_.size());
    }
    changed_.notify_all();
}

std::vector<JournalFold::Report> JournalFold::take_reports() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
}

size_t JournalFold::stop(int wait_ms) {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            stop_wait_ms_ = wait_ms;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    return rows_.size();
}

bool JournalFold::wait_folded(int wait_ms) {
    std::unique_lock lock(mutex_);
    const uint64_t failures = failures_;
    changed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                      [&] { return rows_.empty() || failures_ != failures || !thread_.joinable(); });
    return rows_.empty();
}

uint64_t JournalFold::last_folded() const {
    std::lock_guard lock(mutex_);
    return folded_;
}

size_t JournalFold::unfolded_rows() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

size_t JournalFold::most_unfolded() const {
    std::lock_guard lock(mutex_);
    return most_unfolded_;
}

// Folds one chunk; the lock is let go meanwhile. False when it failed.
bool JournalFold::fold_once(std::unique_lock<std::mutex> &lock) {
    const size_t n = std::min(rows_.size(), FOLD_CHUNK_ROWS);
    std::vector<ChargeRow> chunk(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
    lock.unlock();
    FoldResult result;
    std::string failure;
    bool gave_way = false;
    try {
        result = target_->fold(chunk);
    } catch (const FoldGaveWay &) {
        gave_way = true;
    } catch (const std::exception &e) {
        failure = e.what();
    }
    if (gave_way) {
        // Tried again as soon as the host's write is over.
        lock.lock();
        gave_way_ = true;
        return false;
    }
    if (failure.empty() && result.last_folded >= chunk.back().seq) {
        try {
            journal_.rotate(result.last_folded, JOURNAL_ROTATE_BYTES);
        } catch (const std::exception &e) {
            host_log(fmt::format("charge journal: {}; the old file goes on", e.what()));
        }
    }
    lock.lock();
    if (!failure.empty()) {
        ++failures_;
        if (!failing_) host_log(fmt::format("CHARGE FOLD WAITS: {}; {} charge(s) stay in the journal, "
                                            "the fold is tried again", failure, rows_.size()));
        failing_ = true;
        changed_.notify_all();
        return false;
    }
    if (failing_) host_log(fmt::format("charge fold goes on: folded up to sequence {}", result.last_folded));
    failing_ = false;
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(n));
    folded_ = std::max(folded_, result.last_folded);
    reports_.push_back({folded_, std::move(result.balances)});
    changed_.notify_all();
    return true;
}

void JournalFold::run() {
    std::unique_lock lock(mutex_);
    auto quit_by = std::chrono::steady_clock::time_point::max();
    for (;;) {
        changed_.wait_for(lock, std::chrono::milliseconds(gave_way_ ? FOLD_GIVE_WAY_MS : FOLD_RETRY_MS),
                          [&] { return quit_ || (!rows_.empty() && !failing_ && !gave_way_); });
        gave_way_ = false;
        if (quit_ && quit_by == std::chrono::steady_clock::time_point::max())
            quit_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_wait_ms_);
        bool reported = false;
        while (!rows_.empty()) {
            if (!fold_once(lock)) break;
            reported = true;
            if (rows_.empty() || quit_) continue;
            // Another chunk follows: others get their turn at host.db first.
            if (wake_) {
                lock.unlock();
                wake_();
                lock.lock();
                reported = false;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(FOLD_CHUNK_GAP_MS), [&] { return quit_; });
        }
        if (reported && wake_) {
            lock.unlock();
            wake_();
            lock.lock();
        }
        if (quit_ && (rows_.empty() || std::chrono::steady_clock::now() >= quit_by)) return;
    }
}

}  // namespace bbshost
