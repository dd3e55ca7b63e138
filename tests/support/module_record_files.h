// module_record_files.h - the record files a module description declares, as
// the bytes of empty files made by the host's own service (module_files.h),
// for a test host's data folder (TestHostOptions::files).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bbshost/modules/module_files.h"
#include "bbshost/core/temp_folder.h"

namespace module_files_test {

// (file name, contents) of every file DESCRIPTION declares, empty.
inline std::vector<std::pair<std::string, std::string>> empty_record_files(
    const bbshost::ModuleDescription &description) {
    const bbshost::TempFolder folder("module-files");
    std::vector<std::filesystem::path> made;
    bbshost::create_declared_files(folder.path(), description, made);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::filesystem::path &path : made) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files.emplace_back(path.filename().string(), bytes.str());
    }
    return files;
}

// The same for the description file at DESCRIPTION_PATH.
inline std::vector<std::pair<std::string, std::string>> empty_record_files(
    const std::filesystem::path &description_path) {
    return empty_record_files(bbshost::parse_module_description(description_path));
}

}  // namespace module_files_test
