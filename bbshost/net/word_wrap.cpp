// word_wrap.cpp - breaking a caller's text at word boundaries (word_wrap.h).
#include "bbshost/net/word_wrap.h"

#include <algorithm>
#include <charconv>

namespace bbshost {

namespace {

bool continuation_byte(unsigned char byte, unsigned char before) {
    return byte >= 0x80 && byte < 0xc0 && before >= 0x80;
}

// The Nth number (from 0) of a control sequence's parameters (ESC [ 1 ; 5 H),
// or 0 when it has none there.
int parameter(std::string_view sequence, int n) {
    std::string_view params = sequence.substr(2, sequence.size() - 3);
    for (int i = 0; i < n; ++i) {
        const std::size_t semicolon = params.find(';');
        if (semicolon == std::string_view::npos) return 0;
        params.remove_prefix(semicolon + 1);
    }
    int value = 0;
    std::from_chars(params.data(), params.data() + params.size(), value);
    return value;
}

}  // namespace

void WordWrap::set_column(int column) {
    column_ = std::max(0, column);
    continuing_ = false;
}

void WordWrap::add_to_word(std::string_view bytes, bool shown) {
    word_ += bytes;
    shown_.append(bytes.size(), shown ? '\1' : '\0');
    if (shown) word_width_ += static_cast<int>(bytes.size());
}

void WordWrap::put_spaces(int width, std::string &out) {
    int count = static_cast<int>(spaces_.size());
    // Blanks past the last column would only push the cursor to a line of
    // its own.
    if (width > 0) count = std::min(count, std::max(0, width - column_));
    out.append(static_cast<std::size_t>(count), ' ');
    column_ += count;
    spaces_.clear();
}

void WordWrap::flush_word(int width, std::string &out) {
    if (word_.empty()) return;
    const int blanks = static_cast<int>(spaces_.size());
    if (width > 0 && !continuing_ && column_ > 0 && word_width_ > 0 && column_ + blanks + word_width_ > width) {
        out += '\n';
        column_ = 0;
        spaces_.clear();
    }
    put_spaces(width, out);
    for (std::size_t i = 0; i < word_.size(); ++i) {
        if (shown_[i] != 0) {
            if (width > 0 && column_ >= width) {
                out += '\n';  // a word longer than the line
                column_ = 0;
            }
            ++column_;
        }
        out += word_[i];
    }
    word_.clear();
    shown_.clear();
    word_width_ = 0;
}

void WordWrap::end_escape(int width, std::string &out) {
    const char final = sequence_.back();
    const bool control = sequence_.size() >= 3 && sequence_[1] == '[';
    if (control && (final == 'H' || final == 'f' || final == 'G')) {
        // The cursor is placed: what came before is written where it was.
        flush_word(width, out);
        put_spaces(width, out);
        out += sequence_;
        column_ = std::max(0, parameter(sequence_, final == 'G' ? 0 : 1) - 1);
        continuing_ = false;
    } else {
        add_to_word(sequence_, false);
    }
    sequence_.clear();
    escape_ = Escape::none;
}

void WordWrap::add_byte(char c, int width, std::string &out) {
    const auto byte = static_cast<unsigned char>(c);
    if (escape_ != Escape::none) {
        sequence_ += c;
        if (escape_ == Escape::start) {
            // ESC [ starts a control sequence; ESC, intermediate bytes
            // (0x20..0x2f) and a final byte make any other.
            if (c == '[') escape_ = Escape::control;
            else if (byte < 0x20 || byte > 0x2f) end_escape(width, out);
        } else if (byte >= 0x40 || byte < 0x20) {
            end_escape(width, out);  // the final byte, or no sequence after all
        }
        return;
    }
    switch (c) {
    case '\x1b':
        escape_ = Escape::start;
        sequence_ = c;
        return;
    case ' ':
        flush_word(width, out);
        spaces_ += ' ';
        continuing_ = false;
        break;
    case '\n':
    case '\r':
        flush_word(width, out);
        put_spaces(width, out);
        out += c;
        column_ = 0;
        continuing_ = false;
        break;
    case '\b':
        flush_word(width, out);
        put_spaces(width, out);
        out += c;
        column_ = std::max(0, column_ - 1);
        break;
    case '\t':
        flush_word(width, out);
        put_spaces(width, out);
        out += c;
        column_ = (column_ / 8 + 1) * 8;
        if (width > 0) column_ = std::min(column_, width);
        continuing_ = false;
        break;
    default:
        add_to_word(std::string_view(&c, 1), byte >= 0x20 && byte != 0x7f && !continuation_byte(byte, last_));
        break;
    }
    last_ = byte;
}

std::string WordWrap::wrap(std::string_view text, int width) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (const char c : text) add_byte(c, width, out);
    const bool in_word = !word_.empty() && spaces_.empty();
    flush_word(width, out);
    put_spaces(width, out);
    continuing_ = in_word;
    return out;
}

int visible_width(std::string_view text) {
    int width = 0;
    unsigned char before = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1b) {
            // Skip the sequence: ESC [ ... final, or ESC intermediates final.
            ++i;
            if (i < text.size() && text[i] == '[') {
                ++i;
                while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
                       static_cast<unsigned char>(text[i]) < 0x40)
                    ++i;
            } else {
                while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
                       static_cast<unsigned char>(text[i]) < 0x30)
                    ++i;
            }
            continue;
        }
        if (byte >= 0x20 && byte != 0x7f && !continuation_byte(byte, before)) ++width;
        before = byte;
    }
    return width;
}

}  // namespace bbshost
