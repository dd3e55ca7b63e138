// screen_block.cpp - turns the lines of a screen block into a Screen: the
// fixed text with the field marks blanked out, and the fields in reading
// order.
#include "bbshost/messages/screen_block.h"

#include <fmt/format.h>

namespace bbshost {

// Checks each line of a block and splits it into drawable text and input fields. The lines are
// handled one at a time: length first, then the bytes, then a scan that records each run of
// underscores and blanks it in a copy. Any fault throws, so a Screen is returned only for a whole
// valid block.
Screen parse_screen_block(const std::vector<std::string> &lines) {
    if (lines.size() > static_cast<std::size_t>(screen_max_lines)) {
        // Lines count from 0, so the limit itself, 23, is the index of the first line too many.
        throw ScreenError(screen_max_lines,
                          fmt::format("expected at most {} screen lines, found {} (the last line "
                                      "of the terminal is the form's status line)",
                                      screen_max_lines, lines.size()));
    }
    Screen screen;
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const std::string &line = lines[row];
        if (line.size() > static_cast<std::size_t>(screen_max_columns)) {
            throw ScreenError(static_cast<int>(row),
                              fmt::format("expected a screen line of at most {} columns, found {}",
                                          screen_max_columns, line.size()));
        }
        std::string text = line;
        for (std::size_t column = 0; column < line.size(); ++column) {
            // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
            // print wrongly in the message.
            unsigned char c = static_cast<unsigned char>(line[column]);
            if (c < 0x20 || c > 0x7e) {
                throw ScreenError(static_cast<int>(row),
                                  fmt::format("column {}: expected printable ASCII in a screen "
                                              "line, found byte 0x{:02x}",
                                              column + 1, c));
            }
        }
        std::size_t column = 0;
        while (column < line.size()) {
            if (line[column] != '_') {
                ++column;
                continue;
            }
            // The scan reads line and blanks text, so the marks stay visible to it. "Name: ____
            // Age: __" gives fields at column 6, width 4, and column 16, width 2. Fields with
            // nothing between them would merge into one.
            std::size_t end = column;
            while (end < line.size() && line[end] == '_') text[end++] = ' ';
            screen.fields.push_back(ScreenField{static_cast<int>(row), static_cast<int>(column),
                                                static_cast<int>(end - column)});
            column = end;
        }
        // Trailing blanks carry nothing but would count as text to draw.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // Blank lines are kept too, so an index in lines equals the row stored in the fields.
        screen.lines.push_back(std::move(text));
    }
    // An empty block also ends up here.
    if (screen.fields.empty()) {
        throw ScreenError(-1, "expected at least one field, marked by a run of underscores '_'");
    }
    return screen;
}

}  // namespace bbshost
