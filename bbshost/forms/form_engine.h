// form_engine.h - the host's form engine: one form per channel, any number of
// channels at once, without a terminal. The C binding (form_room, form_load,
// form_background, form_run, form_answer, form_default_check, form_notice,
// form_prelude) works on the form of current_channel through these calls;
// the driver (form_driver.h) moves the user through a running form.
//
// Life of a form on a channel:
//   prepare_form   (form_room mode 1)  a new prepared form; form_fields points
//                                      at its descriptors (flags 0)
//   load_form_answers (form_load)      initial answers
//   mark_form_background (form_background)
//   run_form       (form_run)          the user's session status becomes
//                                      SESSION_IN_FORM; the form opens on its
//                                      first field that is not protected
//   leave_field    (driver)            the module's check decides
//   SAVE / QUIT at a choice field      the session status goes back to what
//                                      it was, the completion is called with
//                                      1 / 0, and the form is gone
//   abandon_form   (user disconnected) the form is gone; no completion
//
// Verdicts of a check: -1 and -2 accept the answer and the user moves on; -3
// refuses it: form_error_text goes on the status line and the user stays in
// the field. Any other value is replaced by the host's own verdict,
// form_default_check on the answer as the check left it.
//
// Leaving a MULTICHOICE field with Enter acts on the accepted choice: SAVE
// ends the form with completion(1), QUIT with completion(0), EDIT clears the
// choice and goes back to the first open field; any other choice moves on
// like Tab. Moving away from a MULTICHOICE field whose answer is empty
// (nothing chosen yet) runs no check.
//
// Module routines (check, completion) are called through the routine
// invoker, with form_fields pointing at that channel's form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bbshost/forms/form_definition.h"
#include "bbshost/forms/form_state.h"
#include "bbs/host_session.h"

namespace bbshost {

// ------------------------------------------------------------------------
// Calling module routines.
// ------------------------------------------------------------------------

// Calls ROUTINE (a module's check or completion) for the user on CHANNEL.
// The runtime installs one that sets current_channel, current_user and
// current_account to CHANNEL's and runs ROUTINE as one transaction, then
// delivers the channel events it posted.
using RoutineInvoker = std::function<void(int16_t channel, const std::function<void()> &routine)>;

// Installs INVOKER; null restores the default, which sets current_channel
// (and current_user, when CHANNEL has a session record in session_table) for
// the call and puts the old values back after it.
void set_routine_invoker(RoutineInvoker invoker);

// ------------------------------------------------------------------------
// Preparing and running (the C binding calls these for current_channel).
// ------------------------------------------------------------------------

// Lays DEFINITION out as CHANNEL's prepared form, replacing a form prepared
// but not run; form_fields then points at its descriptors. Returns the form;
// nullptr when a form runs on CHANNEL (it is left alone).
FormState *prepare_form(int16_t channel, FormDefinition definition);

// Loads the initial answers in AREA (SIZE bytes, answer_area.h) into
// CHANNEL's prepared form. Returns false when CHANNEL has no prepared form.
bool load_form_answers(int16_t channel, const char *area, std::size_t size);

// Asks for the fixed text of CHANNEL's prepared form to be drawn. Returns
// false when CHANNEL has no prepared form.
bool mark_form_background(int16_t channel);

// Starts CHANNEL's prepared form with CHECK (null: form_default_check only)
// and COMPLETION (null: none). Sends the first paint. Returns false when
// CHANNEL has no prepared form, or its form already runs.
bool run_form(int16_t channel, FORM_CHECK check, FORM_COMPLETION completion);

// Forgets CHANNEL's prepared form; a running form stays. Returns true when
// there was one.
bool discard_prepared_form(int16_t channel);

// Ends the form running on CHANNEL because its user has gone: the form is
// forgotten, the session status goes back from SESSION_IN_FORM to what it
// was, and neither the check nor the completion is called, so nothing is
// written for the user and nothing is posted to the channel. The module's
// editors hold no state of their own while a form runs, so there is nothing
// for a completion to tidy up. A prepared form is forgotten as well. Returns
// true when CHANNEL had a form.
bool abandon_form(int16_t channel);

// Forgets every form (host shutdown, tests); form_fields becomes null.
void clear_all_forms();

// ------------------------------------------------------------------------
// Reading a form.
// ------------------------------------------------------------------------

// CHANNEL's form: the one whose completion is being called, else the running
// or prepared one; nullptr when there is none.
const FormState *form_state(int16_t channel);
FormState *mutable_form_state(int16_t channel);

bool form_running(int16_t channel);

// The host's own verdict on ANSWER for FIELD of FORM: for a MULTICHOICE field
// -1 when ANSWER (blanks around it ignored) is one of its choices in any
// case, else -3 with "Choose SAVE, EDIT or QUIT." (the field's own choices)
// in form_error_text; -1 for every other field and for a field FORM lacks.
int16_t default_verdict(const FormState &form, int field, const char *answer);

// ------------------------------------------------------------------------
// Moving the user (the driver calls these).
// ------------------------------------------------------------------------

enum class FieldMove {
    next,      // Tab: the next open field in template order
    previous,  // Shift-Tab: the previous one
    enter,     // Enter: next field, or act on a choice
    up,        // the open field above on the screen (form_spatial.h)
    down,      // the open field below
    done,      // the closing choice (closing_field)
    first,     // the first open field
};

// The user leaves the current field of CHANNEL's running form in the
// direction MOVE: the check runs, and on acceptance the user moves (or the
// choice acts). When MOVE is up, down, done or first and leads nowhere but
// the current field, nothing happens and no check runs. Returns false when
// no form runs on CHANNEL.
bool leave_field(int16_t channel, FieldMove move);

// Ends the form running on CHANNEL as QUIT whatever field the user is in
// (Esc Esc, Ctrl-X): no check runs, the session status goes back, and the
// completion is called with 0, so nothing is saved. Returns false when no
// form runs on CHANNEL.
bool quit_form(int16_t channel);

// Shows form_error_text on CHANNEL's status line as a notice (form_notice);
// BELL rings the terminal bell too. Returns false when CHANNEL has no form.
bool show_form_notice(int16_t channel, bool bell);

// True when the user may enter FIELD of FORM: it is not protected. So that
// protection can never lock a user in, when every field is protected the
// last field that can end the form (a SAVE or QUIT choice) stays open.
bool field_open(const FormState &form, int field);
// The first open field of FORM; -1 when FORM has no fields.
int first_open_field(const FormState &form);
// The field that closes FORM: its last open MULTICHOICE field with a SAVE or
// QUIT choice; -1 when no such field is open.
int closing_field(const FormState &form);

// The choice of FIELD that ANSWER names (blanks around it ignored, any
// case); empty when it names none or FIELD is no MULTICHOICE field.
std::string chosen_value(const FormState &form, int field, std::string_view answer);

// Marks FIELD of FORM to be drawn again with the next update.
void mark_field_dirty(FormState &form, int field);

}  // namespace bbshost
