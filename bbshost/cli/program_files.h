// program_files.h - where bbshost finds what it ships with: the folder of the
// running program, its default module folder, and the shipped default data
// module files (each module's description <NAME>.MDF and the message file it
// names) that `bbshost init` copies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bbshost {

// The folder of the running executable (from /proc/self/exe); the current
// folder when that cannot be read.
std::filesystem::path program_folder();

// modules/ beside the bbshost program: where <NAME>.so plug-ins are looked
// for when bbshost.toml names no directory.
std::filesystem::path default_module_folder();

// The first of these folders that holds a module (shipped_modules):
//   <program folder>/../share/bbshost   an installed bbshost
//   <program folder>/data               a copy beside the program
//   the source tree's data/             a build tree (BBSHOST_SOURCE_DATA)
// Nothing when none does.
std::optional<std::filesystem::path> shipped_data_folder();

// The modules FOLDER ships: the NAME of each regular file NAME.MDF there
// whose NAME is a valid module name, in name order.
std::vector<std::string> shipped_modules(const std::filesystem::path &folder);

}  // namespace bbshost
