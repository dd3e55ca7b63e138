// line_editor.h - the caller's input line for menus and prompts: typing with
// echo, erasing, line ends, and a maximum length.
//
// Keys (data bytes after telnet):
//   0x20..0x7e      added to the line and echoed (hidden mode: not echoed)
//   Tab             as a blank
//   BS, DEL         erase the last character: echo BS blank BS
//   Ctrl-U          erase the whole line (telnet EL does the same)
//   CR, LF          end the line: echo CR LF. CR LF and CR NUL end one line,
//                   a bare LF ends one too
//   anything else   ignored (other control bytes, bytes above 0x7e)
// Hidden mode (passwords) echoes nothing but the line end, erasing included,
// so the echo tells nothing about the password's length.
//
// A line may hold MAX_LENGTH characters. A character typed past that is not
// taken; the first one rings the bell, and the line, when it ends, is
// reported as too long and not used at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

struct LineEvent {
    enum class Kind {
        line,      // TEXT is the line, without its end
        too_long,  // the line went past the maximum; TEXT is empty
    };
    Kind kind = Kind::line;
    std::string text;
    bool operator==(const LineEvent &) const = default;
};

class LineEditor {
public:
    explicit LineEditor(std::size_t max_length) : max_length_(max_length) {}

    // Reads BYTES from POS until a line ends or BYTES run out; POS is moved
    // past what was read. Echo for the caller is appended to ECHO. Returns
    // the line that ended, or nothing when BYTES ran out first (the partial
    // line is kept for the next call).
    std::optional<LineEvent> feed(std::string_view bytes, std::size_t &pos, std::string &echo);

    void erase_char(std::string &echo);
    void erase_line(std::string &echo);

    // Hidden mode: nothing but line ends is echoed.
    void set_hidden(bool hidden) { hidden_ = hidden; }
    bool hidden() const { return hidden_; }

    // Forgets the partial line (a new prompt). A CR just read still takes a
    // following LF or NUL with it.
    void clear();
    // Forgets that the last byte was CR (its LF or NUL was taken elsewhere).
    void forget_line_end() { after_cr_ = false; }
    const std::string &partial() const { return line_; }
    std::size_t max_length() const { return max_length_; }

private:
    std::size_t max_length_;
    std::string line_;
    bool hidden_ = false;
    bool overflow_ = false;  // a character past the maximum was typed
    bool after_cr_ = false;  // the last byte was CR: a LF or NUL now belongs to it
};

}  // namespace bbshost
