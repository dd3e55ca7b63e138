// screen_block.h - a form screen of a message file: the lines of a screen
// block turned into the fixed text and the fields of a bbshost::Screen.
//
// A screen has at most 23 lines (the 24th line of an 80x24 terminal is the
// form engine's status line) of at most 79 columns of printable ASCII. Each
// run of underscores '_' marks one field: its position and its width. Fields
// are taken in reading order, top to bottom and left to right, which is the
// order of the form's field template. In the fixed text the marks become
// blanks.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "bbshost/core/screen.h"

namespace bbshost {

inline constexpr int screen_max_lines = 23;
inline constexpr int screen_max_columns = 79;

// A screen block that breaks a rule; line() is the 0-based line of the block
// at fault (the first line too many when the block is too long; -1 for the
// block as a whole), what() what was expected.
class ScreenError : public std::runtime_error {
public:
    ScreenError(int line, const std::string &what) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Builds the screen of LINES (without line ends). Returns the screen; throws
// ScreenError for more than 23 lines, a line longer than 79 columns, a
// character that is not printable ASCII, or a screen without any field.
Screen parse_screen_block(const std::vector<std::string> &lines);

}  // namespace bbshost
