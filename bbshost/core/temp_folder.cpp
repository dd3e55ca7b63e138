// temp_folder.cpp - the temporary folder of temp_folder.h.
#include "bbshost/core/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace bbshost {

// Lets mkdtemp create the folder and write the unique name over the X's in pattern, which is why
// path_ is set only afterwards; an empty TMPDIR counts as unset.
TempFolder::TempFolder(const std::string &prefix) {
    const char *tmp = std::getenv("TMPDIR");
    const std::filesystem::path root = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = (root / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

TempFolder::~TempFolder() {
    if (keep_) return;
    // With an error code, remove_all reports file system errors here instead of throwing from the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace bbshost
