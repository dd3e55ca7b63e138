// folder_lock.h - one host per data folder. `bbshost run` holds an exclusive
// lock (flock) of the folder's lock file, bbshost.lock, for as long as the
// host runs; the kernel releases it when the process ends, however it ends,
// so a killed host never leaves the folder locked. The file holds the
// holder's process id and start time, for the refusal a second host gets.
// Only `run` takes the lock: the account, class, ledger and other commands
// work beside a running host (SQLite's locking keeps them apart).
#pragma once

#include <filesystem>
#include <string>

namespace bbshost {

inline constexpr const char *FOLDER_LOCK_FILE = "bbshost.lock";

class FolderLock {
public:
    // Takes the lock of FOLDER, making FOLDER/bbshost.lock when it is not
    // there, and writes this process's id and the machine's time into it.
    // Throws CliError naming the folder, the process id and the start time
    // of the host that holds it, when another does; naming the file and the
    // system's reason when it cannot be made or locked.
    explicit FolderLock(const std::filesystem::path &folder);
    // Empties the file and releases the lock.
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace bbshost
