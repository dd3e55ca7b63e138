/*
 * group_form.h - the group class-map editor: one form holds every
 * ClassMapEntry of one channel group, up to 20 pairs ORIG -> DEST.
 *
 * Fields: 0 GROUP (always locked); 2k + 1 ORIGk and 2k + 2 DESTk for pair k
 * = 0..19; 41 DONE. Class names are upper-cased by the field check and must
 * name a class of the host's class file; a pair is stored only when both
 * sides are filled in and both classes exist at SAVE.
 *
 * Stages: launch (open_group_form), running (check_group_field per field
 * left), end (finish_group_form, once). After the end the user is at the
 * group prompt.
 */
#ifndef VELKO_FORMS_GROUP_FORM_H
#define VELKO_FORMS_GROUP_FORM_H

#include <stdint.h>

/* Launches the form for channel GROUP (1..16). Returns when the host is
 * running the form. */
void open_group_form(int16_t group);

/* Field check: upper-cases ANSWER in place; -3 with "User Class does NOT
 * exist, Try Again" when a class field (1..40) is not empty and names no
 * class; otherwise form_default_check's verdict. */
int16_t check_group_field(int16_t field, char *answer);

/* Completion. On SAVE (non-zero) replaces the group's class map with the
 * complete pairs of existing classes. A GROUP answer outside 1..16 writes
 * nothing. Always: message 9 and back to the group prompt (sub-state 24)
 * through event 3. */
void finish_group_form(int16_t saved);

#endif
