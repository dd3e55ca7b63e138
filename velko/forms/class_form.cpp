/* class_form.cpp - the class surcharge editor (class_form.h).
 *
 * Working data of the launch, alive only while open_class_form runs:
 *   class_form_texts  per row the surcharge "%5d" and the sixteen group
 *                     digits; the class names come from class_table
 * Once the answers are in form_answers the editor keeps no state; the
 * completion reads everything back with form_answer. */
#include "velko/forms/class_form.h"

#include <string.h>

#include "velko/charging/price_plan.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"
#include "velko/core/number_text.h"
#include "velko/core/record_deletion.h"
#include "velko/core/substates.h"
#include "velko/core/text_copy.h"
#include "velko/forms/class_lookup.h"
#include "velko/forms/form_errors.h"
#include "velko/forms/form_launch.h"
#include "velko/forms/form_return.h"
#include "velko/forms/form_templates.h"
#include "velko/forms/upper_case.h"

namespace {

enum {
    SURCHARGE_TEXT_SIZE = 6,
    GROUP_DIGITS = GROUP_COUNT,
    GROUP_TEXT_SIZE = GROUP_DIGITS + 1,
    ANSWER_COUNT = 3 * CLASS_FORM_ROWS
};

enum { CLASS_COLUMN = 0, SURCHARGE_COLUMN = 1, GROUPS_COLUMN = 2 };

typedef struct ClassFormRowTexts {
    char class_name[CLASS_TEXT_SIZE];     /* class_table's name, terminated */
    char surcharge[SURCHARGE_TEXT_SIZE];  /* "%5d" */
    char groups[GROUP_TEXT_SIZE];         /* sixteen digits 0 or 1 */
} ClassFormRowTexts;

int16_t check_class_answer(int16_t field, char *answer) {
    select_record_file(host_class_file);
    upper_case_in_place(answer);
    if (host_class_exists(answer) == 0 && answer[0] != '\0') return refuse_field(TEXT_NO_SUCH_CLASS);
    return form_default_check(field, answer);
}

#define TEXT_SURCHARGE_FORMAT "Surcharge must be a whole number from 0 to 32500."

enum { SURCHARGE_ANSWER_LIMIT = 80 }; /* longer than any field; a bound for the scan */

/* 1 when ANSWER is empty or all blanks, or blanks, at most one sign, one or
 * more digits and blanks, in that order; 0 for anything else ("12x", "7 5",
 * "1e3", "0x10", "abc"). */
int16_t surcharge_answer_well_formed(const char *answer) {
    int16_t i = 0;
    while (i < SURCHARGE_ANSWER_LIMIT && answer[i] == ' ') ++i;
    if (i < SURCHARGE_ANSWER_LIMIT && answer[i] == '\0') return 1;
    if (i < SURCHARGE_ANSWER_LIMIT && (answer[i] == '+' || answer[i] == '-')) ++i;
    int16_t digits = 0;
    while (i < SURCHARGE_ANSWER_LIMIT && answer[i] >= '0' && answer[i] <= '9') {
        ++digits;
        ++i;
    }
    while (i < SURCHARGE_ANSWER_LIMIT && answer[i] == ' ') ++i;
    if (i >= SURCHARGE_ANSWER_LIMIT || answer[i] != '\0') return 0;
    return digits > 0 ? 1 : 0;
}

int16_t check_surcharge_answer(int16_t field, const char *answer) {
    /* A typo is refused rather than read as 0 or as its leading digits. */
    if (surcharge_answer_well_formed(answer) == 0) return refuse_field(TEXT_SURCHARGE_FORMAT);
    int32_t value = 0;
    read_number(answer, &value);
    if (value < RATE_LOWEST || value > RATE_HIGHEST) return refuse_field(TEXT_RATE_RANGE);
    return form_default_check(field, answer);
}

int16_t check_groups_answer(int16_t field, const char *answer) {
    size_t length = strlen(answer);
    bool only_binary = true;
    for (size_t i = 0; i < length; ++i) {
        if (answer[i] != '0' && answer[i] != '1') only_binary = false;
    }
    if ((length >= 1 && length < GROUP_DIGITS) || !only_binary) return refuse_field(TEXT_BAD_GROUPS);
    return form_default_check(field, answer);
}

/* Row I of the form into class_table entry I; returns whether it names a
 * class. */
int16_t read_row(int16_t row, ClassSurcharge *entry) {
    memset(entry, 0, sizeof *entry);
    form_answer(static_cast<int16_t>(3 * row + CLASS_COLUMN), entry->class_name, CLASS_TEXT_SIZE);
    char surcharge[SURCHARGE_TEXT_SIZE];
    memset(surcharge, 0, sizeof surcharge);
    form_answer(static_cast<int16_t>(3 * row + SURCHARGE_COLUMN), surcharge, sizeof surcharge);
    entry->surcharge = surcharge_of_answer(surcharge);
    char groups[GROUP_TEXT_SIZE];
    memset(groups, 0, sizeof groups);
    form_answer(static_cast<int16_t>(3 * row + GROUPS_COLUMN), groups, sizeof groups);
    entry->group_mask = group_mask_of_answer(groups);
    return entry->class_name[0] != '\0' ? 1 : 0;
}

}  // namespace

int16_t surcharge_of_answer(const char *answer) {
    int32_t value = 0;
    if (read_number(answer, &value) == 0) return 0;
    /* The value as the field check reads it; one that would not fit 16 bits
     * (which the check refuses) is held at the nearest end, never wrapped. */
    if (value < INT16_MIN) return INT16_MIN;
    if (value > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(value);
}

int16_t group_mask_of_answer(const char *answer) {
    uint16_t mask = 0;
    for (int k = 0; k < GROUP_DIGITS && answer[k] != '\0'; ++k) {
        if (answer[k] == '1') mask = static_cast<uint16_t>(mask | (1u << k));
    }
    return static_cast<int16_t>(mask);
}

void open_class_form(void) {
    end_input();
    form_prelude();
    ClassFormRowTexts class_form_texts[CLASS_FORM_ROWS];
    memset(class_form_texts, 0, sizeof class_form_texts);
    const char *answers[ANSWER_COUNT];
    for (int row = 0; row < CLASS_FORM_ROWS; ++row) {
        const ClassSurcharge &entry = class_table[row];
        ClassFormRowTexts &texts = class_form_texts[row];
        copy_text(texts.class_name, sizeof texts.class_name, entry.class_name, CLASS_TEXT_LENGTH);
        format_wide(texts.surcharge, sizeof texts.surcharge, entry.surcharge, 5);
        uint16_t mask = static_cast<uint16_t>(entry.group_mask);
        for (int k = 0; k < GROUP_DIGITS; ++k) {
            texts.groups[k] = (mask & (1u << k)) != 0 ? '1' : '0';
        }
        answers[3 * row + CLASS_COLUMN] = texts.class_name;
        answers[3 * row + SURCHARGE_COLUMN] = texts.surcharge;
        answers[3 * row + GROUPS_COLUMN] = texts.groups;
    }
    FormLaunch launch = {SCREEN_CLASS_FORM,       class_form_template.chars,
                         class_form_answer_format.chars, answers,
                         ANSWER_COUNT,            0,
                         check_class_field,       finish_class_form};
    launch_form(&launch);
}

int16_t check_class_field(int16_t field, char *answer) {
    select_message_file(velko_message_file);
    if (field < 0 || field >= CLASS_FORM_DONE) return form_default_check(field, answer);
    switch (field % 3) {
        case CLASS_COLUMN:
            return check_class_answer(field, answer);
        case SURCHARGE_COLUMN:
            return check_surcharge_answer(field, answer);
        default:
            return check_groups_answer(field, answer);
    }
}

void finish_class_form(int16_t saved) {
    select_message_file(velko_message_file);
    if (saved != 0) {
        select_record_file(surcharge_file);
        ClassSurcharge empty_key;
        memset(&empty_key, 0, sizeof empty_key);
        delete_found_records(&empty_key, SURCHARGE_KEY_CLASS, GET_GREATER_OR_EQUAL);
        memset(class_table, 0, sizeof class_table);
        for (int16_t row = 0; row < CLASS_FORM_ROWS; ++row) {
            if (read_row(row, &class_table[row]) != 0) insert_record(&class_table[row]);
        }
        /* The tick charges the new surcharges at once: every caller's plan
         * is handed over again (option 31). */
        for (int16_t group = 0; group <= GROUP_COUNT; ++group) mark_plan_group(group);
        announce_marked_price_plans();
    }
    return_to_console(SUBSTATE_RATE_MENU, 1);
}
