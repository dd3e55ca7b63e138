/* answer_format.cpp - the initial answer string (answer_format.h). */
#include "velko/forms/answer_format.h"

#include <string.h>

// Walks the format once, copying plain characters and expanding %s and %c, with a bounds test
// before each write so that the last byte of the cleared buffer stays zero. A null text within the
// count is taken as empty. Arguments rejected at the start leave the destination untouched.
int32_t format_answers(char *destination, int32_t size, const char *format,
                       const char *const *texts, int16_t text_count) {
    if (destination == nullptr || size < 2 || format == nullptr) return -1;
    memset(destination, 0, static_cast<size_t>(size));
    const int32_t room = size - 1; /* keeps the closing zero */
    int32_t used = 0;
    int32_t item_end = 0;          /* just after the last complete item */
    int16_t next_text = 0;
    bool failed = false;
    for (const char *p = format; *p != '\0' && !failed; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char *text = next_text < text_count ? texts[next_text] : nullptr;
            size_t length = text != nullptr ? strlen(text) : 0;
            if (next_text >= text_count || used + static_cast<int32_t>(length) > room) {
                failed = true;
                break;
            }
            ++next_text;
            if (length > 0) memcpy(destination + used, text, length);
            used += static_cast<int32_t>(length);
            ++p;
        } else if (p[0] == '%' && p[1] == 'c') {
            // With A=%s%c and the text X, size 5 gives room 4, which A=X and its zero just fill;
            // size 4 fails here.
            if (used + 1 > room) {
                failed = true;
                break;
            }
            destination[used++] = '\0';
            item_end = used;
            ++p;
        } else {
            if (used + 1 > room) {
                failed = true;
                break;
            }
            destination[used++] = *p;
        }
    }
    if (!failed) return used;
    // Clears the partly written item as well: item_end moves only at a %c, so a failure within the
    // first item leaves the buffer all zero.
    memset(destination + item_end, 0, static_cast<size_t>(size - item_end));
    return -1;
}
