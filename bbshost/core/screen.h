// screen.h - a form screen as the message file describes it: the fixed text
// of up to 23 lines of at most 79 columns, and the position and width of each
// field, in the order of the form's field template.
#pragma once

#include <string>
#include <vector>

namespace bbshost {

struct ScreenField {
    int row = 0;     // 0-based line of the screen
    int column = 0;  // 0-based column
    int width = 0;   // characters the field shows and holds
};

struct Screen {
    std::vector<std::string> lines;   // fixed text, field marks blanked out
    std::vector<ScreenField> fields;  // in reading order = template order
};

}  // namespace bbshost
