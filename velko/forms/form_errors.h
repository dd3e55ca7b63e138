/*
 * form_errors.h - the texts the field checks put into form_error_text.
 */
#ifndef VELKO_FORMS_FORM_ERRORS_H
#define VELKO_FORMS_FORM_ERRORS_H

#include <stdint.h>

#include "bbs/host_session.h"

#define TEXT_OVERWRITE_SCHEDULE "You will OVERWRITE the existing RATE Schedule."
#define TEXT_RATE_RANGE "Rate must be between 0 and 32500."
#define TEXT_BAD_TIME "Invalid Time Input Format: XX:XX"
#define TEXT_NO_SUCH_CLASS "User Class does NOT exist, Try Again"
#define TEXT_BAD_GROUPS "Field must contain 16 0's or 1's."

/* Clears form_error_text and copies TEXT into it (bounded). */
void set_form_error(const char *text);

/* set_form_error (TEXT), then returns FORM_CHECK_REFUSE. */
int16_t refuse_field(const char *text);

#endif
