/* time_check.cpp - the time format test (time_check.h), one rule per
 * position. */
#include "velko/forms/time_check.h"

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

int16_t bad_time_text(const char *text) {
    unsigned char c[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        c[i] = static_cast<unsigned char>(text[i]);
        if (c[i] == '\0') break;
    }
    if (c[0] < '0' || c[0] > '2') return 1;
    if (!is_digit(c[1]) || (c[0] == '2' && c[1] > '3')) return 1;
    /* c[2], the separator, is parse_time's to judge. */
    if (c[3] < '0' || c[3] > '5') return 1;
    if (!is_digit(c[4])) return 1;
    return 0;
}
