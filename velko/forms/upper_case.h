/*
 * upper_case.h - class names are kept in upper case.
 */
#ifndef VELKO_FORMS_UPPER_CASE_H
#define VELKO_FORMS_UPPER_CASE_H

/* Replaces each character of the terminated TEXT by its upper-case form (the
 * letters a to z; other bytes stay), up to the terminator. */
void upper_case_in_place(char *text);

#endif
