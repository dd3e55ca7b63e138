// line_screen.cpp - a scrolling terminal for the screen tests (line_screen.h).
#include "line_screen.h"

#include <algorithm>

namespace bbshost::test {

void LineScreen::feed(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (escape_ == Escape::start) {
            if (c == '[') escape_ = Escape::control;
            else if (byte < 0x20 || byte > 0x2f) escape_ = Escape::none;
            continue;
        }
        if (escape_ == Escape::control) {
            if (byte >= 0x40 || byte < 0x20) escape_ = Escape::none;
            continue;
        }
        switch (c) {
        case '\x1b': escape_ = Escape::start; break;
        case '\r': column_ = 0; break;
        case '\n':
            ++row_;
            if (row_ >= rows_.size()) rows_.emplace_back();
            break;
        case '\b':
            if (column_ > 0) --column_;
            break;
        case '\t': column_ = std::min(width_, (column_ / 8 + 1) * 8); break;
        default:
            if (byte >= 0x20 && byte != 0x7f) put(c);
            break;
        }
    }
}

void LineScreen::put(char c) {
    if (column_ >= width_) {
        ++overflows_;
        ++row_;
        if (row_ >= rows_.size()) rows_.emplace_back();
        column_ = 0;
    }
    std::string &line = rows_[row_];
    if (line.size() <= static_cast<std::size_t>(column_)) line.resize(static_cast<std::size_t>(column_) + 1, ' ');
    line[static_cast<std::size_t>(column_)] = c;
    ++column_;
}

std::string LineScreen::row(std::size_t r) const {
    if (r >= rows_.size()) return {};
    std::string text = rows_[r];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::size_t LineScreen::find_row(std::string_view part, std::size_t from) const {
    for (std::size_t r = from; r < rows_.size(); ++r)
        if (rows_[r].find(part) != std::string::npos) return r;
    return rows_.size();
}

std::string LineScreen::capture() const {
    std::string text;
    for (std::size_t r = 0; r < rows_.size(); ++r) text += "|" + row(r) + "|\n";
    return text;
}

}  // namespace bbshost::test
