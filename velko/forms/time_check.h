/*
 * time_check.h - the rate form's time format test: a two-digit hour 00..23
 * and two-digit minutes 00..59 in the first five characters.
 */
#ifndef VELKO_FORMS_TIME_CHECK_H
#define VELKO_FORMS_TIME_CHECK_H

#include <stdint.h>

/* Looks at the first five characters c0..c4 (unsigned; past the end of a
 * shorter text they fail): c0 one of 0 1 2; c1 a digit, at most 3 after a 2;
 * c2 not looked at (parse_time judges the separator); c3 one of 0..5; c4 a
 * digit. Returns 1 when the text fails, 0 when it passes. */
int16_t bad_time_text(const char *text);

#endif
