/* form_area.cpp - the shared answer area of the forms (form_area.h). */
#include "velko/forms/form_area.h"

#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"
#include "velko/forms/form_templates.h"

// Takes the largest of the three forms' sizes, because launch_form later passes form_answer_size
// as the bound for whichever form it opens.
void size_form_answer_area(void) {
    int16_t sizes[3] = {
        form_room(SCREEN_RATE_FORM, rate_form_template.chars, FORM_ROOM_SIZE),
        form_room(SCREEN_GROUP_FORM, group_form_template.chars, FORM_ROOM_SIZE),
        form_room(SCREEN_CLASS_FORM, class_form_template.chars, FORM_ROOM_SIZE),
    };
    int16_t largest = sizes[0];
    for (int16_t size : sizes) {
        if (size > largest) largest = size;
    }
    // The size is stored before the reservation, so the bound and the reserved space agree.
    form_answer_size = largest;
    reserve_form_space(form_answer_size);
}
