/*
 * number_text.h - reading a decimal number out of a form answer without
 * overflow: a number too large for 16 bits stays too large, never wraps.
 */
#ifndef VELKO_CORE_NUMBER_TEXT_H
#define VELKO_CORE_NUMBER_TEXT_H

#include <stddef.h>
#include <stdint.h>

enum { NUMBER_TEXT_LIMIT = 1000000 }; /* magnitudes are held at this value */

/* Reads TEXT as leading blanks, an optional sign, then decimal digits up to
 * the first other character. On success (at least one digit) stores the value
 * in *VALUE, held within -NUMBER_TEXT_LIMIT .. NUMBER_TEXT_LIMIT, and returns
 * 1. With no digit (empty text, blanks only, other characters) stores 0 and
 * returns 0. */
int16_t read_number(const char *text, int32_t *value);

/* VALUE right-aligned in WIDTH characters ("%5d" for WIDTH 5), at most
 * SIZE - 1 characters of it, into DESTINATION (cleared first). */
void format_wide(char *destination, size_t size, int value, int width);

#endif
