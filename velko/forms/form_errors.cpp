/* form_errors.cpp - setting form_error_text (form_errors.h). */
#include "velko/forms/form_errors.h"

#include <string.h>

#include "velko/core/text_copy.h"
#include "bbs/host_session.h"

// Clearing the whole buffer first leaves no tail of a longer earlier message; refuse_field lets a
// check set its text and return in one statement.
void set_form_error(const char *text) {
    memset(form_error_text, 0, sizeof form_error_text);
    copy_text(form_error_text, sizeof form_error_text, text, sizeof form_error_text - 1);
}

int16_t refuse_field(const char *text) {
    set_form_error(text);
    return FORM_CHECK_REFUSE;
}
