/* number_text.cpp - overflow-free decimal reading (number_text.h). */
#include "velko/core/number_text.h"

#include <stdio.h>
#include <string.h>

#include "velko/core/text_copy.h"

namespace {

enum { NUMBER_SCRATCH_SIZE = 16 }; /* room for any int */

}  // namespace

int16_t read_number(const char *text, int32_t *value) {
    *value = 0;
    if (text == nullptr) return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    int32_t sign = 1;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1;
        ++p;
    }
    int32_t magnitude = 0;
    int16_t digits = 0;
    while (*p >= '0' && *p <= '9') {
        // At the limit, further digits are consumed but no longer added. The largest intermediate
        // value is therefore 999999 * 10 + 9 = 9999999, well within int32_t.
        if (magnitude < NUMBER_TEXT_LIMIT) {
            magnitude = magnitude * 10 + (*p - '0');
            // For "1234567" the seventh digit turns 123456 into 1234567, which is cut to 1000000.
            if (magnitude > NUMBER_TEXT_LIMIT) magnitude = NUMBER_TEXT_LIMIT;
        }
        digits = 1;
        ++p;
    }
    // A lone "-" ends here, with the 0 stored at the top still in place.
    if (!digits) return 0;
    *value = sign * magnitude;
    return 1;
}

void format_wide(char *destination, size_t size, int value, int width) {
    if (size == 0) return;
    char scratch[NUMBER_SCRATCH_SIZE];
    memset(scratch, 0, sizeof scratch);
    // The width is a minimum: 123456 in width 5 still yields six characters.
    snprintf(scratch, sizeof scratch, "%*d", width, value);
    memset(destination, 0, size);
    copy_text(destination, size, scratch, sizeof scratch);
}
