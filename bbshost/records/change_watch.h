// change_watch.h - knowing, without a lock or a look at the file, that no
// process has written a file since a moment: the kernel's inotify.
//
// Every write to a watched file, by any process and through any path to it,
// queues an event before the write returns. drain() reads what is queued
// (one system call when nothing is) and moves the generation of each file
// that had an event on; so when a file's generation is the same after two
// drains, nothing was written to it between the first drain and the second.
// A reader that keeps what it read under the file's lock stamps it with the
// generation of a drain made after that lock was taken, and may use it
// without a lock for as long as later drains leave the generation alone.
//
// The watch does not see writes through a shared memory map (SQLite never
// writes a file so) nor writes made by another machine to a network file
// system (where SQLite's own locks do not hold either). When the kernel's
// queue overflows, or a watch is lost, every file counts as changed.
// Without inotify (none left for this user, say) available() is false and
// every generation is UNWATCHED: nothing may be kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

namespace bbshost {

class ChangeWatch {
public:
    // The generation of a file that is not watched: never equal to a real one.
    static constexpr std::uint64_t UNWATCHED = 0;

    ChangeWatch();
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch &) = delete;
    ChangeWatch &operator=(const ChangeWatch &) = delete;

    bool available() const { return fd_ >= 0; }

    // Starts watching PATH; returns its watch id, or -1 when it cannot be
    // watched (its generation is then UNWATCHED). A file watched already
    // (another path to it too) gets the same id and one more use.
    int add(const std::filesystem::path &path);
    // Drops one use of watch ID; the last stops the watch. Never throws.
    void remove(int id) noexcept;

    // Reads every queued event. Never throws; a failed read counts as an
    // overflow.
    void drain() noexcept;
    // The generation of watch ID: it moves on with every event of the file;
    // UNWATCHED for -1 or a watch that was lost.
    std::uint64_t generation(int id) const;
    // Counts the events, of any watched file, after which its name may lead
    // to another file: its links changed (a file renamed over it, or it was
    // removed), it was moved, or its watch was lost; also every overflow.
    // The owner looks at the names again when this moves on.
    std::uint64_t displacements() const { return displacements_ + epoch_; }

private:
    struct Watched {
        int uses = 0;
        std::uint64_t generation = 1;
        bool lost = false;
    };
    int fd_ = -1;
    std::uint64_t epoch_ = 0;  // added to every generation; moves on at an overflow
    std::uint64_t displacements_ = 0;
    std::map<int, Watched> watched_;
};

}  // namespace bbshost
