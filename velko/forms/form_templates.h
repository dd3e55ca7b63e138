/*
 * form_templates.h - the field templates and answer formats of the three
 * forms, built at compile time.
 *
 * A template names the fields in order, separated by single blanks, and ends
 * with the DONE choice; a field's index is its position in the template. An
 * answer format holds "NAME=%s%c" for every field but DONE, in field order;
 * the launches fill each %s with the initial answer and each %c with a zero.
 *
 *   rate form   RATE, SUN1 .. SAT1, .., SUN16 .. SAT16, DONE   658 / 1066
 *   group form  GROUP, ORIG0 DEST0 .. ORIG19 DEST19, DONE      310 / 430
 *   class form  CLASS0 SUR0 GRP0 .. CLASS14 SUR14 GRP14, DONE  314 / 450
 */
#ifndef VELKO_FORMS_FORM_TEMPLATES_H
#define VELKO_FORMS_FORM_TEMPLATES_H

#include "velko/forms/form_text.h"

/* Day names of the rate form's fields, 0 Sunday .. 6 Saturday. */
inline constexpr const char *rate_form_day_names[7] = {"SUN", "MON", "TUE", "WED",
                                                       "THU", "FRI", "SAT"};

enum {
    RATE_FORM_GROUPS = 16,
    RATE_FORM_DAYS = 7,
    RATE_FORM_DONE = 113,   /* field index of DONE */
    GROUP_FORM_PAIRS = 20,
    GROUP_FORM_DONE = 41,
    CLASS_FORM_ROWS = 15,
    CLASS_FORM_DONE = 45
};

/* Rate form: the field of channel group G (1..16) and day D (0..6). */
constexpr int rate_form_time_field(int group, int day) { return 7 * (group - 1) + day + 1; }

/* Appends one field: SEPARATOR unless it is the first, NAME, NUMBER in
 * decimal unless it is negative, then ITEM. */
template <size_t Size>
constexpr void append_form_field(FormText<Size> &text, const char *separator, const char *name,
                                 int number, const char *item) {
    if (text.length > 0) append_form_text(text, separator);
    append_form_text(text, name);
    if (number >= 0) append_form_number(text, number);
    append_form_text(text, item);
}

/* Ends a template with the DONE field. */
template <size_t Size>
constexpr void append_done_field(FormText<Size> &text, const char *separator, bool with_done) {
    if (!with_done) return;
    append_form_text(text, separator);
    append_form_text(text, FORM_DONE_FIELD);
}

/* The form texts: SEPARATOR between names, ITEM after each name; WITH_DONE
 * adds the DONE field (the templates), without it they are answer formats. */
template <size_t Size>
constexpr FormText<Size> build_rate_form_text(const char *separator, const char *item,
                                              bool with_done) {
    FormText<Size> text{};
    append_form_field(text, separator, "RATE", -1, item);
    for (int group = 1; group <= RATE_FORM_GROUPS; ++group) {
        for (int day = 0; day < RATE_FORM_DAYS; ++day)
            append_form_field(text, separator, rate_form_day_names[day], group, item);
    }
    append_done_field(text, separator, with_done);
    return text;
}

template <size_t Size>
constexpr FormText<Size> build_group_form_text(const char *separator, const char *item,
                                               bool with_done) {
    FormText<Size> text{};
    append_form_field(text, separator, "GROUP", -1, item);
    for (int pair = 0; pair < GROUP_FORM_PAIRS; ++pair) {
        append_form_field(text, separator, "ORIG", pair, item);
        append_form_field(text, separator, "DEST", pair, item);
    }
    append_done_field(text, separator, with_done);
    return text;
}

template <size_t Size>
constexpr FormText<Size> build_class_form_text(const char *separator, const char *item,
                                               bool with_done) {
    FormText<Size> text{};
    for (int row = 0; row < CLASS_FORM_ROWS; ++row) {
        append_form_field(text, separator, "CLASS", row, item);
        append_form_field(text, separator, "SUR", row, item);
        append_form_field(text, separator, "GRP", row, item);
    }
    append_done_field(text, separator, with_done);
    return text;
}

inline constexpr FormText<659> rate_form_template = build_rate_form_text<659>(" ", "", true);
inline constexpr FormText<1067> rate_form_answer_format =
    build_rate_form_text<1067>("", FORM_ANSWER_ITEM, false);
inline constexpr FormText<311> group_form_template = build_group_form_text<311>(" ", "", true);
inline constexpr FormText<431> group_form_answer_format =
    build_group_form_text<431>("", FORM_ANSWER_ITEM, false);
inline constexpr FormText<315> class_form_template = build_class_form_text<315>(" ", "", true);
inline constexpr FormText<451> class_form_answer_format =
    build_class_form_text<451>("", FORM_ANSWER_ITEM, false);

static_assert(rate_form_template.length == 658, "rate form template length");
static_assert(rate_form_answer_format.length == 1066, "rate form answer format length");
static_assert(group_form_template.length == 310, "group form template length");
static_assert(group_form_answer_format.length == 430, "group form answer format length");
static_assert(class_form_template.length == 314, "class form template length");
static_assert(class_form_answer_format.length == 450, "class form answer format length");

#endif
