/* form_launch.cpp - the shared end of the three form launches (form_launch.h). */
#include "velko/forms/form_launch.h"

#include "velko/core/module_data.h"
#include "velko/forms/answer_format.h"

// Joins the caller's texts into one answer string in form_answers, then has the host load and run
// the form with the caller's check and completion. The lock bit is ORed in, which keeps the
// field's other flags.
void protect_first_field(void) {
    if (form_fields == nullptr || form_fields->fields == nullptr || form_fields->count < 1) return;
    form_fields->fields[0].flags = static_cast<uint8_t>(form_fields->fields[0].flags |
                                                        FORM_FIELD_PROTECTED);
}

void launch_form(const FormLaunch *launch) {
    form_room(launch->screen, launch->template_text, FORM_ROOM_PREPARE);
    format_answers(form_answers, form_answer_size, launch->answer_format, launch->answers,
                   launch->answer_count);
    form_load(form_area, form_answer_size, form_answers);
    form_background();
    // Follows form_room, which prepares the form, and comes before form_run starts it.
    if (launch->protect_first_field != 0) protect_first_field();
    form_run(launch->check, launch->completion);
}
