// line_screen.h - a scrolling terminal of a given width for the end-to-end
// tests of the caller's screen: text, CR, LF, BS and TAB move the cursor as
// on a terminal, escape sequences are read past, and every row written is
// kept (the scrollback), so a test can read back what the caller sees. A
// character that comes when the cursor stands past the last column wraps to
// the next row, as terminals do; each such wrap is counted: the host sent a
// line longer than the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bbshost::test {

class LineScreen {
public:
    explicit LineScreen(int width) : width_(width), rows_(1) {}

    void feed(std::string_view bytes);

    // Row R (0 the first) as text, trailing blanks dropped.
    std::string row(std::size_t r) const;
    std::size_t row_count() const { return rows_.size(); }
    std::size_t cursor_row() const { return row_; }
    int cursor_column() const { return column_; }
    // The first row from FROM on whose text contains PART; row_count() when none.
    std::size_t find_row(std::string_view part, std::size_t from = 0) const;
    // Lines the host sent past the window's width.
    int overflows() const { return overflows_; }
    // Every row, one a line: a capture for failure messages.
    std::string capture() const;

private:
    void put(char c);

    int width_;
    std::vector<std::string> rows_;
    std::size_t row_ = 0;
    int column_ = 0;
    int overflows_ = 0;
    enum class Escape { none, start, control } escape_ = Escape::none;
};

}  // namespace bbshost::test
