/*
 * class_form.h - the class surcharge editor: one form holds the whole of
 * class_table, one row per entry: class name, surcharge and the channel
 * groups on which the class is refused at logon.
 *
 * Fields: 3i CLASSi, 3i + 1 SURi, 3i + 2 GRPi for row i = 0..14; 45 DONE.
 * GRP is sixteen digits 0 or 1, the k-th from the left for channel group k.
 * The form starts from class_table in memory and locks no field. SAVE
 * rewrites class_table (all 15 rows, empty ones included) and VELKOCS.DAT
 * (only the rows with a class name), and with option 31 yes hands every
 * logged-on caller their price plan again (price_plan.h).
 *
 * Stages: launch (open_class_form), running (check_class_field per field
 * left), end (finish_class_form, once). After the end the user is in the
 * rate menu.
 */
#ifndef VELKO_FORMS_CLASS_FORM_H
#define VELKO_FORMS_CLASS_FORM_H

#include <stdint.h>

/* Launches the form from class_table. Returns when the host is running it. */
void open_class_form(void);

/* Field check. CLASS: upper-cased in place, -3 when not empty and no such
 * class. SUR: -3 when it holds anything but blanks, one sign and digits
 * ("Surcharge must be a whole number from 0 to 32500."), or its number is
 * below 0 or above 32500; an empty or blank answer reads as 0. GRP: -3 with 1 to 15 characters or a character other than 0 and 1.
 * Otherwise form_default_check's verdict. */
int16_t check_class_field(int16_t field, char *answer);

/* Completion. On SAVE (non-zero) empties VELKOCS.DAT, rebuilds class_table
 * from the 15 rows and inserts the rows with a class name. Always: message 9
 * and back to the rate menu (sub-state 13) through event 3. */
void finish_class_form(int16_t saved);

/* The surcharge a SUR answer stands for: its number (leading blanks, a sign,
 * the digits), 0 when it has no digits; held inside 16 bits, never wrapped. */
int16_t surcharge_of_answer(const char *answer);

/* The group_mask a GRP answer stands for: bit k set when the character at
 * position k (0..15) is the digit 1; positions past the end count as 0. */
int16_t group_mask_of_answer(const char *answer);

#endif
