// file_identity.cpp - what a file name leads to (file_identity.h).
#include "bbshost/records/file_identity.h"

#include <sys/stat.h>

namespace bbshost {

FileIdentity file_identity(const std::filesystem::path &path) noexcept {
    struct stat st {};
    FileIdentity identity;
    if (::stat(path.c_str(), &st) != 0) return identity;
    identity.exists = true;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::int64_t>(st.st_size);
    identity.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return identity;
}

}  // namespace bbshost
