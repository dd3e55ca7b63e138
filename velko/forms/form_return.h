/*
 * form_return.h - how every form completion hands the user back to the
 * console.
 */
#ifndef VELKO_FORMS_FORM_RETURN_H
#define VELKO_FORMS_FORM_RETURN_H

#include <stdint.h>

/* Sets the user's state to the module number and the sub-state to SUBSTATE,
 * prints message 9 when SHOW_SEPARATOR is non-zero, then posts CHANNEL_EVENT_STATUS (event 3) for
 * the user's channel, so that the host calls the input routine again as for
 * an empty line. */
void return_to_console(int16_t substate, int16_t show_separator);

#endif
