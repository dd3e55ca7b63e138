/*
 * text_copy.h - bounded copies of zero-terminated texts and fixed-width text
 * fields. Nothing here reads past a field's width or writes past a buffer.
 */
#ifndef VELKO_CORE_TEXT_COPY_H
#define VELKO_CORE_TEXT_COPY_H

#include <stddef.h>

/* Copies SOURCE into DESTINATION of DESTINATION_SIZE bytes: at most
 * SOURCE_LIMIT characters and at most DESTINATION_SIZE - 1, stopping at the
 * source's terminator, then a terminator. A null SOURCE copies nothing. Bytes
 * after the terminator are left as they were (callers clear the buffer first).
 * Returns the number of characters copied; 0 when DESTINATION_SIZE is 0. */
size_t copy_text(char *destination, size_t destination_size, const char *source,
                 size_t source_limit);

/* Length of TEXT, looking at no more than WIDTH bytes. */
size_t text_length(const char *text, size_t width);

#endif
