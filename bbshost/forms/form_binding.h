// form_binding.h - the C++ side of the form services of bbs/host_session.h
// (form_room, reserve_form_space, form_load, form_background, form_run,
// form_answer, form_default_check, form_notice, form_prelude).
//
// Each service works on the form of current_channel. When a service cannot do
// its job (a bad template, a screen missing from the message file, no form
// prepared) it records the failure with host_fail(), naming the service and
// what was wrong, and answers harmlessly: form_room gives 0 and points
// form_fields at a spare descriptor, so a module that protects its first
// field after a failed form_room writes nowhere it should not.
//
// reserve_form_space(SIZE) makes form_area and form_answers two zeroed
// buffers of SIZE bytes. form_load reads the NAME=value items from its
// answers argument, never past its size and, when the answers lie in
// form_area or form_answers, never past the reserved size; the answers are
// copied into the user's own form, so the one answer area serves the next
// launch on another channel while this form runs. form_load's area argument
// is therefore not written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbshost/core/screen.h"

namespace bbshost {

// form_room with SCREEN already looked up (null: the screen is missing);
// SCREEN_NUMBER names it in errors. The C form_room looks the screen up in
// the current message file and calls this.
int16_t form_room_with_screen(const Screen *screen, int16_t screen_number,
                              const char *template_text, int16_t mode);

// The size the last reserve_form_space made form_area and form_answers.
std::size_t reserved_form_space_size();

// Frees form_area and form_answers (host shutdown, tests).
void release_form_space();

}  // namespace bbshost
