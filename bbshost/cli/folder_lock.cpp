// folder_lock.cpp - the data folder's lock (folder_lock.h).
#include "bbshost/cli/folder_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"

namespace bbshost {
namespace {

// What the lock file says of its holder: "pid N" and "started T" lines.
struct Holder {
    std::string pid;
    std::string started;
};

std::string contents_of(int fd) {
    std::string text;
    char buffer[512];
    off_t at = 0;
    while (text.size() < 4096) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

Holder holder_in(const std::string &text) {
    Holder holder;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (line.starts_with("pid ")) holder.pid = escaped(std::string(line.substr(4)));
        if (line.starts_with("started ")) holder.started = escaped(std::string(line.substr(8)));
        start = end + 1;
    }
    return holder;
}

// The holder as the file names it. The holder writes the file right after it
// takes the lock: an empty file is read again for a moment.
Holder holder_of(int fd) {
    Holder holder;
    for (int attempt = 0; attempt < 50; ++attempt) {
        holder = holder_in(contents_of(fd));
        if (!holder.pid.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holder;
}

std::string system_reason(int error) { return std::strerror(error); }

}  // namespace

FolderLock::FolderLock(const std::filesystem::path &folder) : path_(folder / FOLDER_LOCK_FILE) {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0)
        throw CliError(fmt::format("{}: cannot open the data folder's lock file: {}", path_.string(),
                                   system_reason(errno)));
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            close(fd_);
            throw CliError(fmt::format("{}: cannot lock the data folder's lock file: {}", path_.string(),
                                       system_reason(error)));
        }
        const Holder holder = holder_of(fd_);
        close(fd_);
        throw CliError(fmt::format(
            "data folder {} is in use: another host runs on it ({}, {}); one host at a time may run on a "
            "data folder (the lock is {})",
            folder.string(), holder.pid.empty() ? "its process id is not written yet" : "process " + holder.pid,
            holder.started.empty() ? "start time unknown" : "started " + holder.started, path_.string()));
    }
    const std::string text = fmt::format("pid {}\nstarted {}\n", getpid(), wall_clock_moment());
    if (ftruncate(fd_, 0) != 0 ||
        pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        const int error = errno;
        close(fd_);
        throw CliError(fmt::format("{}: cannot write the data folder's lock file: {}", path_.string(),
                                   system_reason(error)));
    }
}

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    // The file stays (removing it would let a host that opened it meanwhile
    // lock a file no longer in the folder); emptied, it names no holder.
    // A truncate that fails leaves the old holder's lines: harmless, since
    // the lock itself goes with the descriptor and a new host rewrites them.
    (void)ftruncate(fd_, 0);
    close(fd_);
}

}  // namespace bbshost
