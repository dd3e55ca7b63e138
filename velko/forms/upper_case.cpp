/* upper_case.cpp - upper-casing a text in place (upper_case.h). */
#include "velko/forms/upper_case.h"

void upper_case_in_place(char *text) {
    if (text == nullptr) return;
    for (char *p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}
