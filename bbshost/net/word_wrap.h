// word_wrap.h - text for a caller's screen broken at word boundaries so that
// no line runs past the window's width.
//
// The text goes through in pieces, as the host sends it, and the column the
// last piece left the cursor at is kept. A line of the text that fits stays
// exactly as it is; one that would run past the width is broken at the last
// blank before the word that does not fit (that run of blanks becomes the
// line end). A word longer than a whole line is cut at the width. The text's
// own line ends stay. Escape sequences take no columns and are never cut:
// one sequence that arrives cut between two pieces is held back until its
// end has come. A sequence that places the cursor (ESC [ row ; column H)
// moves the column; BS, TAB and CR move it as a terminal would.
//
// A word cut between two pieces cannot be moved whole any more: its rest is
// cut at the width when it runs past it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bbshost {

class WordWrap {
public:
    // TEXT broken for a window WIDTH columns wide (0 or less: as it is, with
    // the column still followed).
    std::string wrap(std::string_view text, int width);

    // The column the text so far left the cursor at (0: the start of a line).
    int column() const { return column_; }
    // The cursor is at COLUMN now, moved by output that did not go through
    // here (a line end the caller's echo sent, a prompt drawn again).
    void set_column(int column);

private:
    void add_byte(char c, int width, std::string &out);
    void add_to_word(std::string_view bytes, bool shown);
    void end_escape(int width, std::string &out);
    void flush_word(int width, std::string &out);
    void put_spaces(int width, std::string &out);

    int column_ = 0;
    // Inside one piece: blanks not yet written (they may become the line end)
    // and the word after them; shown_[i] is 1 where word_[i] takes a column.
    std::string spaces_;
    std::string word_;
    std::string shown_;
    int word_width_ = 0;
    // The word goes on from the last piece, whose part of it is out already.
    bool continuing_ = false;
    // An escape sequence being read (held until its final byte).
    enum class Escape { none, start, control } escape_ = Escape::none;
    std::string sequence_;
    unsigned char last_ = 0;  // the byte before, for UTF-8 continuation bytes
};

// The columns TEXT takes on a screen: escape sequences and control bytes
// take none, a UTF-8 continuation byte none, every other byte one.
int visible_width(std::string_view text);

}  // namespace bbshost
