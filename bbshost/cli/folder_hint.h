// folder_hint.h - what the command line says when a command's data folder
// is not one but another of its words is: the words given in the wrong
// order (`account add Zed DIR`), or a file of the folder named in its place
// (`ledger DIR/bbshost.toml`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bbshost {

// A folder that holds a bbshost.toml.
bool is_data_folder(const std::filesystem::path &path);

// ARGS is the whole command line (the program first), COMMAND the words that
// name the command (e.g. {"account", "add"}), FOLDER the word the command
// took as its data folder. When FOLDER is no data folder but another word
// of ARGS is, or FOLDER is a file inside one: the message that says so and
// gives the command line meant; otherwise nothing.
std::optional<std::string> misplaced_folder_hint(const std::vector<std::string> &args,
                                                 const std::vector<std::string> &command, const std::string &folder);

}  // namespace bbshost
