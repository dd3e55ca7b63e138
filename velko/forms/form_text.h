/*
 * form_text.h - a fixed-size text built at compile time, for the forms'
 * field templates and answer formats. The texts are made by loops over the
 * fields, so a field name cannot be mistyped in one place only; each text's
 * length is checked at compile time where it is built.
 */
#ifndef VELKO_FORMS_FORM_TEXT_H
#define VELKO_FORMS_FORM_TEXT_H

#include <stddef.h>

template <size_t Size>
struct FormText {
    char chars[Size];  /* the text and a terminator; zero after it */
    size_t length;     /* characters before the terminator */
};

/* Appends TEXT; characters that would not leave room for the terminator are
 * dropped (the length checks of the users then fail at compile time). */
template <size_t Size>
constexpr void append_form_text(FormText<Size> &form_text, const char *text) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (form_text.length + 1 >= Size) return;
        form_text.chars[form_text.length++] = text[i];
    }
}

/* Appends NUMBER (0 .. 99) in decimal without leading zeros. */
template <size_t Size>
constexpr void append_form_number(FormText<Size> &form_text, int number) {
    char digits[3] = {0, 0, 0};
    if (number >= 10) {
        digits[0] = static_cast<char>('0' + number / 10);
        digits[1] = static_cast<char>('0' + number % 10);
    } else {
        digits[0] = static_cast<char>('0' + number);
    }
    append_form_text(form_text, digits);
}

/* The closing field shared by the three forms. */
#define FORM_DONE_FIELD "DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)"
/* What follows each field name in an answer format. */
#define FORM_ANSWER_ITEM "=%s%c"

#endif
