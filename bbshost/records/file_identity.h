// file_identity.h - what a file name leads to on disk, to tell when a name
// has come to lead to another file (one renamed over it) or to none.
#pragma once

#include <cstdint>
#include <filesystem>

namespace bbshost {

struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // What changes when the same file is written: a version of it.
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;

    // True when both name one existing file (whatever its version).
    bool same_file(const FileIdentity &other) const {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
    // Equal: the same file in the same version (or both missing).
    bool operator==(const FileIdentity &) const = default;
};

// What PATH leads to now (following symbolic links); exists is false when
// it leads nowhere or cannot be examined. Never throws.
FileIdentity file_identity(const std::filesystem::path &path) noexcept;

}  // namespace bbshost
