// virtual_terminal.h - an 80x24 ANSI terminal for the renderer tests: it
// applies the bytes a form sends (cursor moves, erasing, attributes, text,
// the bell) to a grid of cells, and records everything a real terminal would
// do differently or not at all: an unknown sequence, a control byte, text
// past column 80 or on the last cell (which scrolls), a move off the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bbshost::form_test {

class VirtualTerminal {
public:
    static constexpr int rows = 24;
    static constexpr int columns = 80;

    VirtualTerminal();

    void feed(std::string_view bytes);

    // Row R (0-based) as text, trailing blanks dropped.
    std::string text(int row) const;
    // Row R's attributes, one letter a cell: '.' plain, 'r' reverse, 'R' bold
    // reverse, 'E' white on red, 'Y' bold yellow, '?' anything else; trailing
    // plain cells dropped.
    std::string looks(int row) const;
    // The whole screen: each row's text, then each row's looks, as a
    // capture a person can read.
    std::string capture() const;

    int cursor_row() const { return row_; }
    int cursor_column() const { return column_; }
    int bells() const { return bells_; }
    int clears() const { return clears_; }
    // Rows that text was written on since the last call, and forgets them.
    std::vector<int> take_written_rows();
    // What the terminal could not do as asked; empty when all was well.
    const std::vector<std::string> &problems() const { return problems_; }

private:
    struct Cell {
        char c = ' ';
        char look = '.';
    };
    void put(char c);
    void sequence(std::string_view parameters, char final);
    void set_look(std::string_view parameters);

    std::vector<std::vector<Cell>> cells_;
    int row_ = 0, column_ = 0;
    bool bold_ = false, reverse_ = false;
    int foreground_ = 39, background_ = 49;
    int bells_ = 0, clears_ = 0;
    std::vector<bool> written_;
    std::vector<std::string> problems_;
    std::string pending_;  // an escape sequence cut off between feeds
};

}  // namespace bbshost::form_test
