// program_files.cpp - the program's own folders (program_files.h).
#include "bbshost/cli/program_files.h"

#include <system_error>

#include "bbshost/modules/module_files.h"

#ifndef BBSHOST_SOURCE_DATA
#define BBSHOST_SOURCE_DATA ""
#endif

namespace bbshost {

// Locates files relative to the running executable rather than the caller's working directory,
// which serves just as the fallback when the link cannot be read. The module folder hangs directly
// off that path, while the data lookup tries its candidates in order and accepts the first one in
// which module descriptions are found, so a folder that merely exists is not enough.
std::filesystem::path program_folder() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || self.empty()) return std::filesystem::current_path(error);
    return self.parent_path();
}

std::filesystem::path default_module_folder() { return program_folder() / "modules"; }

std::optional<std::filesystem::path> shipped_data_folder() {
    const std::filesystem::path program = program_folder();
    const std::filesystem::path candidates[] = {
        program.parent_path() / "share" / "bbshost",
        program / "data",
        std::filesystem::path(BBSHOST_SOURCE_DATA),
    };
    for (const std::filesystem::path &folder : candidates) {
        // An empty path names no folder, so it is passed over before the lookup.
        if (folder.empty()) continue;
        if (!shipped_modules(folder).empty()) return folder;
    }
    return std::nullopt;
}

std::vector<std::string> shipped_modules(const std::filesystem::path &folder) { return described_modules(folder); }

}  // namespace bbshost
