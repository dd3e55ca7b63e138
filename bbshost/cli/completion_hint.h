// completion_hint.h - what the shell's completion offers for a command's
// argument or an option's value, read from the CLI11 option itself, so that
// the completion script is written from the same app the program parses
// with.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace bbshost {

struct CompletedValue {
    enum class Kind {
        none,    // a flag: it takes no value
        text,    // a name, a number, a moment: nothing to offer
        folder,  // the name of a folder
        file,    // the name of a file (or of a folder on the way to one)
        words,   // one of WORDS
    };
    Kind kind = Kind::none;
    std::vector<std::string> words;
};

// Marks OPTION's value as a file name for the completion; its --help and
// its parse stay as they are. Returns OPTION.
CLI::Option *completes_file_name(CLI::Option *option);

// What OPTION completes as: a flag none; the argument DIR a folder and FILE
// a file (the names every command gives them); an option marked by
// completes_file_name a file; one checked against a set (CLI::IsMember) the
// set's words; anything else text.
CompletedValue completed_value(CLI::Option &option);

}  // namespace bbshost
