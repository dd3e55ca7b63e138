/* text_copy.cpp - bounded text copies (text_copy.h). */
#include "velko/core/text_copy.h"

size_t copy_text(char *destination, size_t destination_size, const char *source,
                 size_t source_limit) {
    if (destination_size == 0) return 0;
    size_t limit = destination_size - 1;
    // The smaller bound wins: size 16 with a source limit of 5 copies at most 5 characters.
    if (source_limit < limit) limit = source_limit;
    size_t count = 0;
    if (source != nullptr) {
        // The limit is tested before the byte is read, so a full field without a terminator is not
        // overrun.
        while (count < limit && source[count] != '\0') {
            destination[count] = source[count];
            ++count;
        }
    }
    destination[count] = '\0';
    return count;
}

size_t text_length(const char *text, size_t width) {
    size_t length = 0;
    while (length < width && text[length] != '\0') ++length;
    // Equals WIDTH when no terminator lies within it.
    return length;
}
