// line_editor.h - the caller's input line for menus and prompts: typing with
// echo, editing, recalling earlier lines, line ends, and a maximum length.
//
// Bytes (after telnet) go through the forms' key decoder
// (bbshost/forms/form_keys.h), so the keys are the same as in a form and no
// escape sequence ever lands in the line:
//   printable ASCII   inserted at the cursor and echoed (hidden: not echoed)
//   Tab               a blank
//   Left, Right       move the cursor
//   Home (Ctrl-A), End (Ctrl-E)   the start / the end of the line
//   Backspace (BS or DEL)          erase before the cursor
//   Delete            erase at the cursor
//   Ctrl-U            erase the whole line (telnet EL does the same)
//   Up, Down          an earlier / a later line of the history (remember())
//                     in place of the line; Down past the newest gives back
//                     the line that was being typed
//   CR, LF            end the line: echo CR LF. CR LF and CR NUL end one
//                     line, a bare LF ends one too
//   anything else     ignored (other keys, other control bytes, bytes above
//                     0x7e, escape sequences the decoder does not know)
// The echo moves the caller's cursor with BS and by writing characters
// again, never with escape sequences, so it works on any terminal.
// Hidden mode (passwords) echoes nothing but the line end, and recalls
// nothing, so the echo tells nothing about the password's length.
//
// A line may hold MAX_LENGTH characters. A character typed past that is not
// taken; the first one rings the bell, and the line, when it ends, is
// reported as too long and not used at all.
//
// ESC cannot be told from the start of a key's sequence until nothing
// follows it for a moment: while pending() is true the reader should call
// timeout() once no byte has come for that moment.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "bbshost/forms/form_keys.h"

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
    // The history keeps this many lines.
    static constexpr std::size_t history_size = 20;

    explicit LineEditor(std::size_t max_length) : max_length_(max_length) {}

    // Reads BYTES from POS until a line ends or BYTES run out; POS is moved
    // past what was read. Echo for the caller is appended to ECHO. Returns
    // the line that ended, or nothing when BYTES ran out first (the partial
    // line is kept for the next call).
    std::optional<LineEvent> feed(std::string_view bytes, std::size_t &pos, std::string &echo);

    // The wait for the rest of a key's sequence is over: an unfinished
    // sequence (or ESC alone) is dropped.
    void timeout();
    // True while the decoder holds the start of a key's sequence.
    bool pending() const { return decoder_.pending(); }

    void erase_char(std::string &echo);
    void erase_line(std::string &echo);

    // Adds LINE to the history that Up and Down recall (not an empty line,
    // not the same line twice in a row; the oldest goes past history_size).
    void remember(const std::string &line);
    const std::deque<std::string> &history() const { return history_; }

    // Hidden mode: nothing but line ends is echoed.
    void set_hidden(bool hidden) { hidden_ = hidden; }
    bool hidden() const { return hidden_; }

    // Forgets the partial line (a new prompt). A CR just read still takes a
    // following LF or NUL with it.
    void clear();
    // Forgets that the last byte was CR (its LF or NUL was taken elsewhere).
    void forget_line_end() { decoder_.reset(); }
    const std::string &partial() const { return line_; }
    std::size_t cursor() const { return cursor_; }
    std::size_t max_length() const { return max_length_; }

private:
    // Applies INPUT; true when it ended the line.
    bool apply(const FormInput &input, std::string &echo);
    void insert(char c, std::string &echo);
    void erase_before(std::string &echo);
    void erase_at(std::string &echo);
    void move_to(std::size_t place, std::string &echo);
    void replace(const std::string &text, std::string &echo);
    void recall(int step, std::string &echo);
    void echo_text(std::string_view text, std::string &echo) const;

    std::size_t max_length_;
    FormKeyDecoder decoder_;
    std::string line_;
    std::size_t cursor_ = 0;
    bool hidden_ = false;
    bool overflow_ = false;  // a character past the maximum was typed
    std::deque<std::string> history_;
    // While Up and Down browse: the history line shown (history_.size():
    // none, the line being typed), and that line kept meanwhile.
    std::size_t browsing_ = 0;
    std::string draft_;
};

}  // namespace bbshost
