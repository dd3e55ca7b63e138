/* form_return.cpp - back to the console after a form (form_return.h). */
#include "velko/forms/form_return.h"

#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

void return_to_console(int16_t substate, int16_t show_separator) {
    current_user->state = velko_module_number;
    current_user->substate = substate;
    if (show_separator != 0) print_message(MSG_SEPARATOR);
    post_channel_event(current_channel, CHANNEL_EVENT_STATUS);
}
