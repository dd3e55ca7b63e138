// module_record_files.h - the record files a module description declares, as
// the bytes of empty files made by the host's own service (module_files.h),
// for a test host's data folder (TestHostOptions::files).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bbshost/modules/module_files.h"

namespace module_files_test {

// (file name, contents) of every file DESCRIPTION declares, empty.
inline std::vector<std::pair<std::string, std::string>> empty_record_files(
    const bbshost::ModuleDescription &description) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "module-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    const std::filesystem::path folder(pattern);
    std::vector<std::pair<std::string, std::string>> files;
    try {
        std::vector<std::filesystem::path> made;
        bbshost::create_declared_files(folder, description, made);
        for (const std::filesystem::path &path : made) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files.emplace_back(path.filename().string(), bytes.str());
        }
    } catch (...) {
        std::filesystem::remove_all(folder);
        throw;
    }
    std::filesystem::remove_all(folder);
    return files;
}

// The same for the description file at DESCRIPTION_PATH.
inline std::vector<std::pair<std::string, std::string>> empty_record_files(
    const std::filesystem::path &description_path) {
    return empty_record_files(bbshost::parse_module_description(description_path));
}

}  // namespace module_files_test
