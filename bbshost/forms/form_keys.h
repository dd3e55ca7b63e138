// form_keys.h - turning the bytes a terminal sends (after telnet has been
// taken off) into form inputs, from a table of keys and escape sequences:
//
//   Tab  -> next            ESC [ Z  -> previous (Shift-Tab)
//   CR, LF, CR LF, CR NUL -> enter (once)
//   BS, DEL -> backspace    ESC [ 3 ~ -> delete_char
//   ESC [ A / B / C / D (or ESC O A..D) -> up / down / right / left
//   ESC [ H, ESC [ 1 ~, ESC [ 7 ~, ESC O H, Ctrl-A -> home
//   ESC [ F, ESC [ 4 ~, ESC [ 8 ~, ESC O F, Ctrl-E -> end
//   ESC [ 2 ~ -> toggle_insert   Ctrl-U -> clear_field   Ctrl-L -> redraw
//   ESC [ 5 ~ (Page Up) -> previous   ESC [ 6 ~ (Page Down) -> next
//   ESC O M (keypad Enter) -> enter
//   Ctrl-D, ESC [ 1 ; 5 F, ESC [ 8 ^ (Ctrl-End) -> done (the closing choice)
//   Ctrl-T, ESC [ 1 ; 5 H, ESC [ 7 ^ (Ctrl-Home) -> first (the first field)
//   Ctrl-X, ESC ESC -> quit (leave the form without saving)
//   ESC on its own, once the caller's wait for more has run out -> done;
//     a second ESC on its own right after it (no other key between) -> quit
//   printable ASCII -> character
//
// Every other byte, and every other escape sequence, is dropped. An escape
// sequence cut off at the end of one call is completed by the next; one that
// grows beyond 16 bytes is dropped. ESC cannot be told from the start of a
// sequence until no byte follows it for a moment, so the caller that reads
// the terminal calls timeout() when that moment has passed. Two ESCs in a row
// are quit, given when the next byte comes or the wait runs out; when that
// next byte is '[' or 'O', the second ESC begins a sequence instead (some
// terminals send Alt with an arrow so) and the first is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbshost/forms/form_driver.h"

namespace bbshost {

class FormKeyDecoder {
public:
    // The inputs BYTES complete, in order.
    std::vector<FormInput> feed(std::string_view bytes);
    // The wait for the rest of an escape sequence has run out: a lone ESC
    // becomes FormKey::done, a sequence begun but not ended (ESC [, ESC O, ...)
    // is dropped. Returns the inputs: none or that one.
    std::vector<FormInput> timeout();
    // Forgets a partial sequence (a new form), giving no input for it.
    void reset();
    bool pending() const { return !sequence_.empty(); }

private:
    void give(std::vector<FormInput> &inputs, FormInput input);

    std::string sequence_;        // an escape sequence begun but not ended
    bool after_cr_ = false;       // the last byte was CR: a following LF or NUL is part of it
    bool double_escape_ = false;  // ESC ESC read: quit, unless a sequence follows
    bool after_lone_escape_ = false;  // the last input given was a lone ESC
};

}  // namespace bbshost
