// change_watch.cpp - the files' change generations from inotify
// (change_watch.h).
#include "bbshost/records/change_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bbshost {
namespace {

// What counts as a change: any write or truncation, and the file's going
// away or being moved (its name may then lead to another file).
constexpr std::uint32_t WATCHED_EVENTS =
    IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;

}  // namespace

ChangeWatch::ChangeWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

ChangeWatch::~ChangeWatch() {
    if (fd_ >= 0) close(fd_);
}

int ChangeWatch::add(const std::filesystem::path &path) {
    if (fd_ < 0) return -1;
    const int id = inotify_add_watch(fd_, path.c_str(), WATCHED_EVENTS);
    if (id < 0) return -1;
    Watched &w = watched_[id];
    ++w.uses;
    return id;
}

void ChangeWatch::remove(int id) noexcept {
    auto it = watched_.find(id);
    if (it == watched_.end()) return;
    if (--it->second.uses > 0) return;
    if (!it->second.lost) inotify_rm_watch(fd_, id);
    watched_.erase(it);
}

void ChangeWatch::drain() noexcept {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) ++epoch_;  // unknown: everything may have changed
            return;
        }
        if (n == 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                ++epoch_;
                continue;
            }
            auto it = watched_.find(event.wd);
            if (it == watched_.end()) continue;
            ++it->second.generation;
            if (event.mask & IN_IGNORED) it->second.lost = true;  // the watch is gone
            // A rename over the file unlinks it while it is open: it gets
            // IN_ATTRIB (its link count), not IN_DELETE_SELF.
            if (event.mask & (IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) ++displacements_;
        }
    }
}

std::uint64_t ChangeWatch::generation(int id) const {
    auto it = watched_.find(id);
    if (it == watched_.end() || it->second.lost) return UNWATCHED;
    return it->second.generation + epoch_;
}

}  // namespace bbshost
