// virtual_terminal.cpp - the test terminal of virtual_terminal.h.
#include "virtual_terminal.h"

#include <charconv>
#include <string>

namespace bbshost::form_test {
namespace {

// Plays the part of a terminal: turns a byte stream into cells of a character and a one-letter
// look, and gathers what it does not accept in problems_ for the test to inspect. feed() splits
// the stream into bells, printable characters and ESC [ sequences; put() draws with the attributes
// set_look() last left, and sequence() moves the cursor or erases. A sequence cut off at the end
// of the input waits in pending_ for the next feed(). Rows and columns count from 0 inside and
// from 1 in sequences and messages.
std::vector<int> numbers(std::string_view parameters) {
    std::vector<int> values;
    std::size_t start = 0;
    // <= lets the loop run once for an empty string, so the result has at least one value and
    // callers may read n[0]. A number left out counts as 0: "1;" gives 1 and 0.
    while (start <= parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        int value = 0;
        std::from_chars(parameters.data() + start, parameters.data() + end, value);
        values.push_back(value);
        start = end + 1;
    }
    return values;
}

}  // namespace

VirtualTerminal::VirtualTerminal()
    : cells_(rows, std::vector<Cell>(columns)), written_(rows, false) {}

void VirtualTerminal::feed(std::string_view bytes) {
    std::string data = pending_ + std::string(bytes);
    pending_.clear();
    for (std::size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == '\x1b') {
            if (i + 1 >= data.size()) {
                pending_ = data.substr(i);
                return;
            }
            if (data[i + 1] != '[') {
                problems_.push_back("ESC not followed by '['");
                // Only the ESC is dropped; the byte after it is handled as ordinary input.
                continue;
            }
            std::size_t j = i + 2;
            while (j < data.size() && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';' || data[j] == '?')) ++j;
            if (j >= data.size()) {
                pending_ = data.substr(i);
                return;
            }
            sequence(std::string_view(data).substr(i + 2, j - i - 2), data[j]);
            i = j;
        } else if (c == '\a') {
            ++bells_;
        } else if (c >= 0x20 && c <= 0x7e) {
            put(c);
        } else {
            problems_.push_back("control byte " + std::to_string(static_cast<unsigned char>(c)));
        }
    }
}

void VirtualTerminal::put(char c) {
    if (column_ >= columns) {
        problems_.push_back("text past column 80 on row " + std::to_string(row_ + 1));
        return;
    }
    // Reported but still drawn, so the rest of the screen can be compared.
    if (row_ == rows - 1 && column_ == columns - 1)
        problems_.push_back("text in the last cell of the screen (scrolls some terminals)");
    char look = '?';
    if (!bold_ && !reverse_ && foreground_ == 39 && background_ == 49) look = '.';
    else if (reverse_ && !bold_ && foreground_ == 39 && background_ == 49) look = 'r';
    else if (reverse_ && bold_ && foreground_ == 39 && background_ == 49) look = 'R';
    else if (bold_ && !reverse_ && foreground_ == 37 && background_ == 41) look = 'E';
    else if (bold_ && !reverse_ && foreground_ == 33 && background_ == 49) look = 'Y';
    cells_[row_][column_] = {c, look};
    written_[row_] = true;
    // May reach 80, one past the last cell; only the next character is then an error, as nothing
    // wraps.
    ++column_;
}

void VirtualTerminal::sequence(std::string_view parameters, char final) {
    const std::vector<int> n = numbers(parameters);
    switch (final) {
    case 'H': {
        // ESC [ H without numbers goes to the top left cell, since 0 or a missing number means 1.
        const int r = n.size() >= 1 && n[0] > 0 ? n[0] : 1;
        const int c = n.size() >= 2 && n[1] > 0 ? n[1] : 1;
        if (r > rows || c > columns) {
            problems_.push_back("cursor moved off the screen to " + std::to_string(r) + ";" + std::to_string(c));
            return;
        }
        row_ = r - 1;
        column_ = c - 1;
        return;
    }
    case 'J':
        if (n[0] != 2) break;
        // Erasing leaves the cursor where it is and does not mark rows as written, so
        // take_written_rows reports only rows that got text.
        for (auto &line : cells_) line.assign(columns, Cell{});
        ++clears_;
        return;
    case 'K':
        if (n[0] != 2) break;
        cells_[row_].assign(columns, Cell{});
        return;
    case 'm':
        set_look(parameters);
        return;
    default:
        break;
    }
    problems_.push_back("unknown sequence ESC [ " + std::string(parameters) + " " + final);
}

void VirtualTerminal::set_look(std::string_view parameters) {
    // Attributes add up from left to right: 0;1;7 first resets, then ends bold and reversed.
    for (const int p : numbers(parameters)) {
        if (p == 0) {
            bold_ = reverse_ = false;
            foreground_ = 39;
            background_ = 49;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 7) {
            reverse_ = true;
        } else if (p >= 30 && p <= 39) {
            foreground_ = p;
        } else if (p >= 40 && p <= 49) {
            background_ = p;
        } else {
            problems_.push_back("unknown attribute " + std::to_string(p));
        }
    }
}

std::string VirtualTerminal::text(int row) const {
    std::string line;
    for (const Cell &cell : cells_[row]) line += cell.c;
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string VirtualTerminal::looks(int row) const {
    std::string line;
    for (const Cell &cell : cells_[row]) line += cell.look;
    line.erase(line.find_last_not_of('.') + 1);
    return line;
}

std::string VirtualTerminal::capture() const {
    std::string out;
    for (int r = 0; r < rows; ++r) out += "|" + text(r) + "\n";
    out += "\n";
    for (int r = 0; r < rows; ++r) out += "|" + looks(r) + "\n";
    out += "cursor " + std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1) + "\n";
    return out;
}

std::vector<int> VirtualTerminal::take_written_rows() {
    std::vector<int> list;
    for (int r = 0; r < rows; ++r)
        if (written_[r]) list.push_back(r);
    written_.assign(rows, false);
    return list;
}

}  // namespace bbshost::form_test
