// temp_folder.h - a fresh, empty folder of its own under the system's
// temporary directory ($TMPDIR, else /tmp), for a test or a command that
// works on a copy, removed with everything in it when the TempFolder goes
// (unless kept).
#pragma once

#include <filesystem>
#include <string>

namespace bbshost {

class TempFolder {
public:
    // Makes <tmp>/<PREFIX>-XXXXXX (a unique name). Throws std::runtime_error
    // naming the pattern when it cannot be made.
    explicit TempFolder(const std::string &prefix = "bbshost-test");
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // PATH / NAME.
    std::filesystem::path operator/(const std::filesystem::path &name) const { return path_ / name; }

    // Leaves the folder in place when this goes (for looking at it).
    void keep() { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

}  // namespace bbshost
