/*
 * answer_format.h - filling a form's answer format with the initial answers.
 *
 * The answer format is "NAME=%s%c" for each field but DONE. Each %s takes the
 * next text, each %c a zero byte; the whole string ends with one more zero, so
 * the result is NAME=value items, each ended by a zero byte, then a zero.
 */
#ifndef VELKO_FORMS_ANSWER_FORMAT_H
#define VELKO_FORMS_ANSWER_FORMAT_H

#include <stdint.h>

/* Writes FORMAT, with the TEXT_COUNT texts of TEXTS in place of its %s and a
 * zero byte for each %c, into DESTINATION of SIZE bytes (cleared first).
 * Returns the number of bytes written before the closing zero, or -1 when the
 * format does not fit or needs more texts than given; the destination then
 * ends after the last whole item, followed by a zero, so it is always a
 * well-formed answer string. */
int32_t format_answers(char *destination, int32_t size, const char *format,
                       const char *const *texts, int16_t text_count);

#endif
