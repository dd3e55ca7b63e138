// form_lifecycle.h - the engine's steps that the navigation code shares
// with the life-cycle code (inside the forms library only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "bbshost/forms/form_state.h"

namespace bbshost {

// Calls ROUTINE through the routine invoker for FORM's channel, with
// form_fields pointing at FORM's descriptors.
void invoke_for_form(FormState &form, const std::function<void()> &routine);

// Ends the running FORM as SAVE (SAVED 1) or QUIT (0): the session status
// goes back, the screen is left, the completion is called once.
void finish_form(const std::shared_ptr<FormState> &form, int16_t saved);

// Puts the user of FORM into FIELD with the cursor at its start.
void enter_field(FormState &form, int field);

}  // namespace bbshost
