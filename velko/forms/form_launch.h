/*
 * form_launch.h - the steps every form launch shares once its initial
 * answers are ready: prepare the form, write the answer string, load it, draw
 * the background, protect the first field if asked, run the form.
 */
#ifndef VELKO_FORMS_FORM_LAUNCH_H
#define VELKO_FORMS_FORM_LAUNCH_H

#include <stdint.h>

#include "bbs/host_session.h"

/* What one launch hands the host. */
typedef struct FormLaunch {
    int16_t screen;                 /* screen message of velko.mcv */
    const char *template_text;      /* the field template */
    const char *answer_format;      /* "NAME=%s%c" per field but DONE */
    const char *const *answers;     /* the initial answers, in field order */
    int16_t answer_count;
    int16_t protect_first_field;    /* non-zero: lock field 0 */
    FORM_CHECK check;
    FORM_COMPLETION completion;
} FormLaunch;

/* form_room (mode 1), the answer string into form_answers (form_answer_size
 * bytes), form_load, form_background, field 0 locked when asked, form_run.
 * Returns when the host is running the form. */
void launch_form(const FormLaunch *launch);

/* Sets the lock bit of field 0 of the form being prepared; nothing when the
 * host describes no fields. */
void protect_first_field(void);

#endif
