/*
 * form_area.h - the one answer area the three forms share: sized once at
 * start-up for the largest of them.
 */
#ifndef VELKO_FORMS_FORM_AREA_H
#define VELKO_FORMS_FORM_AREA_H

/* Sets form_answer_size to the largest answer size form_room gives, in mode
 * FORM_ROOM_SIZE, for the rate, group and class forms, and reserves it with
 * reserve_form_space. */
void size_form_answer_area(void);

#endif
