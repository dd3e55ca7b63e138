// form_driver.h - what a terminal (the telnet front end) or a test does to a
// running form: keystrokes, already decoded (form_keys.h decodes bytes), and
// questions about where the user is.
//
// Every input that changes what the user sees sends the screen update to the
// channel at once: the bytes of the renderer are added to the channel's
// pending output and flushed (host_core.h), so they reach the caller in order
// with the other output of the channel.
//
// Editing (the field's width bounds every answer; printable ASCII only):
//   character    overwrites at the cursor, or inserts in insert mode; at a
//                MULTICHOICE field a blank instead puts the next choice in,
//                and a letter or digit puts in the first choice that starts
//                with what was typed there since the field was entered (S
//                for SAVE, E for EDIT, Q for QUIT; "sav" is still SAVE),
//                unless the field holds text that is no choice
//   backspace    erases the character before the cursor
//   delete_char  erases the character at the cursor
//   left, right, home, end   move the cursor inside the field
//   clear_field  erases the whole answer
//   toggle_insert  switches between overwrite (the start) and insert
// Moving (each runs the field's check first, form_engine.h):
//   next (Tab)           the next open field, from the last to the first
//   previous (Shift-Tab) the previous open field, from the first to the last
//   enter                like next; at a MULTICHOICE field it chooses
//   up, down             the open field above or below on the screen, in the
//                        same columns where there is one (form_spatial.h)
//   done                 the closing choice (the SAVE/EDIT/QUIT field)
//   first                the first open field
// up, down, done and first do nothing, and run no check, when they would
// lead back to the field the user is in.
// Leaving:
//   quit         ends the form as QUIT from any field (Esc Esc, Ctrl-X): no
//                check runs, the completion is called with 0
// Other:
//   redraw       paints the whole screen again
// While the channel's terminal cannot show the form (form_terminal.h) every
// key but quit is dropped; redraw tells the front end again why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bbshost/forms/form_state.h"

namespace bbshost {

enum class FormKey {
    character,
    backspace,
    delete_char,
    left,
    right,
    home,
    end,
    clear_field,
    toggle_insert,
    next,
    previous,
    up,
    down,
    enter,
    redraw,
    done,   // to the closing choice
    first,  // to the first open field
    quit,   // leave the form without saving
};

struct FormInput {
    FormKey key = FormKey::character;
    char character = 0;  // for FormKey::character
    bool operator==(const FormInput &) const = default;
};

// Applies INPUT to the form running on CHANNEL and sends the update. Returns
// false when no form runs there; the input is then not used.
bool form_input(int16_t channel, FormInput input);
bool form_key(int16_t channel, FormKey key);

// Each character of TEXT as a FormKey::character input. Returns false when no
// form runs on CHANNEL (or it ended on the way).
bool form_type(int16_t channel, std::string_view text);

// At a MULTICHOICE field: replaces its answer with CHOICE and presses Enter.
// Returns false when no form runs on CHANNEL or the user is not at a
// MULTICHOICE field (nothing is changed then).
bool form_choose(int16_t channel, std::string_view choice);

// Decodes BYTES with CHANNEL's key decoder (form_keys.h) and applies every
// input. Returns false when no form runs on CHANNEL; bytes that arrive after
// the form has ended are dropped.
bool form_bytes(int16_t channel, std::string_view bytes);

// For callers of form_bytes: the wait for the rest of an escape sequence
// (a few hundred milliseconds after the last byte) is over, so an ESC that
// stands alone was pressed on its own and goes to the closing choice
// (FormKeyDecoder::timeout). Returns false when no form runs on CHANNEL.
bool form_bytes_timeout(int16_t channel);
// True when CHANNEL's decoder holds an escape sequence begun but not ended:
// the caller should call form_bytes_timeout if no byte follows soon.
bool form_bytes_pending(int16_t channel);

// The field the user is in; -1 when no form runs on CHANNEL.
int form_current_field(int16_t channel);
// The cursor's place in the current field's answer; 0 when no form runs.
int form_cursor(int16_t channel);
// FIELD's answer; empty when CHANNEL has no form or FIELD is none of its own.
std::string form_field_answer(int16_t channel, int field);
// The status line's message (kind none and empty text when there is none).
FormStatusLine form_status(int16_t channel);

}  // namespace bbshost
