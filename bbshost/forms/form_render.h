// form_render.h - drawing a form on an 80x24 ANSI terminal: pure functions
// from a form's state to the bytes that show it.
//
// Layout: the fixed text on rows 1..23, the fields where the screen puts
// them, and the status line on row 24. Fields are drawn in reverse video
// across their whole width; the field the user is in in bold reverse video; a
// protected field in plain text. The status line shows a refusal in white on
// red, a notice in bold yellow, and otherwise a reminder of the keys. Nothing
// is drawn past column 80 or row 24, and the status line stops at column 79
// so that the terminal never scrolls.
//
// Text that users or modules supply (answers, error texts, the fixed text) is
// drawn through terminal_safe(): every byte that is not printable ASCII shows
// as '?', so nothing typed or stored can send the terminal a control
// sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bbshost/forms/form_state.h"

namespace bbshost {

// TEXT with every byte outside 0x20..0x7e replaced by '?', cut to
// MAX_COLUMNS characters.
std::string terminal_safe(std::string_view text, std::size_t max_columns);

// The whole screen: attributes off, screen cleared, the fixed text (when the
// module asked for the background), every field, the status line, the
// cursor, and the bell when one is due.
std::string render_full(const FormState &form);

// FIELD drawn in place (nothing for a field FORM lacks).
std::string render_field(const FormState &form, int field);

// Row 24: the status message or the keys reminder.
std::string render_status(const FormState &form);
// The text render_status shows, without attributes.
std::string status_line_text(const FormState &form);

// The cursor placed in the current field.
std::string render_cursor(const FormState &form);

// What changed since the last paint: the fields marked dirty, the status line
// when marked dirty, the bell when due, then the cursor. A form not painted
// yet gets render_full instead.
std::string render_update(const FormState &form);

// Leaves the form's screen: attributes off, screen cleared, cursor home.
std::string render_close();

}  // namespace bbshost
