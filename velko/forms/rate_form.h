/*
 * rate_form.h - the rate schedule editor: one form holds every RateEntry of
 * one rate, the time at which that rate takes effect for each channel group
 * 1..16 on each day of the week.
 *
 * Fields: 0 RATE; 7 * (g - 1) + d + 1 the time of group g on day d (SUN1 ..
 * SAT16); 113 DONE. Mode 0 (add) starts with an empty RATE and every time at
 * "00:00:00"; mode 1 (edit) with the rate, locked, and its stored times. A
 * time of 00:00 means no change that day and is never stored.
 *
 * Stages: launch (open_rate_form), running (check_rate_field per field left),
 * end (finish_rate_form, once). After the end the user is in the rate menu.
 */
#ifndef VELKO_FORMS_RATE_FORM_H
#define VELKO_FORMS_RATE_FORM_H

#include <stdint.h>

enum { RATE_FORM_MODE_ADD = 0, RATE_FORM_MODE_EDIT = 1, RATE_FORM_CELL_SIZE = 9 };

/* Launches the form. MODE 0 with RATE 0 adds; MODE 1 edits RATE (0..32500).
 * Returns when the host is running the form. */
void open_rate_form(int16_t mode, int16_t rate);

/* Field check. RATE: -2 with the overwrite warning (and form_notice 7) when a
 * schedule of that rate exists, else -3 when it is no number or outside
 * 0..32500, else -2. DONE: form_default_check's verdict. A time: -3 when
 * parse_time refuses it or bad_time_text fails it, else -1. */
int16_t check_rate_field(int16_t field, char *answer);

/* Completion. On SAVE (non-zero) replaces the schedule of the RATE answer:
 * deletes its entries, inserts one per time that is not 00:00 (seconds
 * dropped). A RATE answer that holds no number, or one too large for 16 bits,
 * writes nothing. After a save, with option 6 yes, current_rates is resolved
 * again and message 27 printed (follow_schedule_change). Always: back to the
 * rate menu (sub-state 13) through event 3, no other message. */
void finish_rate_form(int16_t saved);

#endif
