// bash_completion.h - the bash completion script of the command line,
// written from the CLI11 app the program parses with (command_table.h), so
// that it offers exactly the commands and options there are.
//
// The script defines _bbshost, the completion function of `bbshost`: it
// completes the command words level by level, each command's options
// (after a "-"), an option's value (a file, or one of a set's words) and
// the arguments (DIR a folder, FILE a file) by their place.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace bbshost {

// The script for APP's commands and options. A hidden command or option
// (one in no group, as CLI11 hides them from --help) is left out. Throws
// std::logic_error for a command, option or word that is not a plain word
// (letters, digits, "_" and "-"), which a shell word list cannot hold.
std::string bash_completion_script(CLI::App &app);

}  // namespace bbshost
