/* rate_form.cpp - the rate schedule editor (rate_form.h).
 *
 * Working data of the launch, alive only while open_rate_form runs:
 *   rate_form_times  16 x 7 cells of up to eight characters, "00:00:00" at
 *                    first, the stored "HH:MM" where the schedule has one
 *   rate_text        the RATE answer: "%5d" in edit mode, empty when adding
 * Once the answers are in form_answers the editor keeps no state; the
 * completion reads everything back with form_answer. */
#include "velko/forms/rate_form.h"

#include <string.h>

#include "velko/charging/price_plan.h"
#include "velko/charging/schedule_change.h"
#include "velko/charging/schedule_removal.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"
#include "velko/core/number_text.h"
#include "velko/core/substates.h"
#include "velko/core/text_copy.h"
#include "velko/forms/form_errors.h"
#include "velko/forms/form_launch.h"
#include "velko/forms/form_return.h"
#include "velko/forms/form_templates.h"
#include "velko/forms/time_check.h"

namespace {

enum { RATE_TEXT_SIZE = 6, ANSWER_COUNT = 1 + GROUP_COUNT * DAY_COUNT };

const char no_change_time[] = "00:00:00";

typedef char RateFormCell[RATE_FORM_CELL_SIZE];

/* Copies at most five characters of ENTRY's time over the start of its cell
 * ("00:00:00" becomes "hh:mm:00") when its group and day are in range. */
void place_entry(RateFormCell (*times)[DAY_COUNT], const RateEntry &entry) {
    if (entry.group < 1 || entry.group > GROUP_COUNT) return;
    if (entry.day < 0 || entry.day >= DAY_COUNT) return;
    char *cell = times[entry.group - 1][entry.day];
    memcpy(cell, entry.time, strnlen(entry.time, TIME_TEXT_LENGTH));
}

/* Every entry of RATE, in key-3 order: the first by an exact lookup, re-read
 * at its position so the walk follows key 3, then each next record of the
 * key. Key 3 is the rate alone, so a rate's entries lie together in its
 * order: the walk ends at the first entry of another rate (or the end of
 * the key), however many schedules follow. */
void load_schedule(int16_t rate, RateFormCell (*times)[DAY_COUNT]) {
    RateEntry entry;
    memset(&entry, 0, sizeof entry);
    int16_t key = rate;
    if (get_record(&entry, &key, RATE_KEY_RATE, GET_EQUAL) == 0) return;
    get_record_at(&entry, record_position(), RATE_KEY_RATE);
    place_entry(times, entry);
    while (query_record(QUERY_NEXT) != 0) {
        memset(&entry, 0, sizeof entry);
        if (get_record_at(&entry, record_position(), RATE_KEY_RATE) == 0) break;
        if (entry.rate != rate) break;
        place_entry(times, entry);
    }
}

/* The rate a RATE answer names: 1 with *RATE set when it holds a number that
 * fits 16 bits; 0 otherwise (no number, or one that would wrap). */
int16_t rate_of_answer(const char *answer, int16_t *rate) {
    int32_t value = 0;
    if (read_number(answer, &value) == 0) return 0;
    if (value < INT16_MIN || value > INT16_MAX) return 0;
    *rate = static_cast<int16_t>(value);
    return 1;
}

int16_t check_rate_answer(const char *answer) {
    int32_t value = 0;
    if (read_number(answer, &value) == 0) return refuse_field(TEXT_RATE_RANGE);
    if (value >= INT16_MIN && value <= INT16_MAX) {
        int16_t key = static_cast<int16_t>(value);
        if (get_record(nullptr, &key, RATE_KEY_RATE, GET_EQUAL) != 0) {
            set_form_error(TEXT_OVERWRITE_SCHEDULE);
            form_notice(FORM_NOTICE_BELL);
            return FORM_CHECK_ACCEPT_ALSO;
        }
    }
    if (value < RATE_LOWEST || value > RATE_HIGHEST) return refuse_field(TEXT_RATE_RANGE);
    return FORM_CHECK_ACCEPT_ALSO;
}

/* Inserts one entry per time field of the form that is not 00:00; with
 * option 31 yes marks the group of each entry stored for its callers' price
 * plans. */
void store_schedule(int16_t rate) {
    for (int16_t group = 1; group <= GROUP_COUNT; ++group) {
        for (int16_t day = 0; day < DAY_COUNT; ++day) {
            char text[RATE_FORM_CELL_SIZE];
            memset(text, 0, sizeof text);
            form_answer(static_cast<int16_t>(rate_form_time_field(group, day)), text,
                        TIME_TEXT_LENGTH + 1);
            /* hh:mm:00 - any seconds typed are dropped. */
            copy_text(text + TIME_TEXT_LENGTH, sizeof text - TIME_TEXT_LENGTH, ":00", 3);
            int16_t packed = parse_time(text);
            if (packed == 0) continue;
            RateEntry entry;
            memset(&entry, 0, sizeof entry);
            entry.group = group;
            entry.day = day;
            copy_text(entry.time, sizeof entry.time, text, TIME_TEXT_LENGTH);
            entry.rate = rate;
            if (insert_record(&entry) != 0 && price_plan_option != 0) mark_plan_group(group);
        }
    }
}

}  // namespace

void open_rate_form(int16_t mode, int16_t rate) {
    end_input();
    select_record_file(rate_file);
    char rate_text[RATE_TEXT_SIZE];
    RateFormCell rate_form_times[GROUP_COUNT][DAY_COUNT];
    memset(rate_text, 0, sizeof rate_text);
    memset(rate_form_times, 0, sizeof rate_form_times);
    for (auto &group_times : rate_form_times) {
        for (RateFormCell &cell : group_times) {
            copy_text(cell, sizeof cell, no_change_time, sizeof no_change_time - 1);
        }
    }
    if (mode == RATE_FORM_MODE_EDIT) {
        format_wide(rate_text, sizeof rate_text, rate, 5);
        load_schedule(rate, rate_form_times);
    }
    const char *answers[ANSWER_COUNT];
    answers[0] = rate_text;
    for (int group = 1; group <= GROUP_COUNT; ++group) {
        for (int day = 0; day < DAY_COUNT; ++day) {
            answers[rate_form_time_field(group, day)] = rate_form_times[group - 1][day];
        }
    }
    FormLaunch launch = {SCREEN_RATE_FORM,
                         rate_form_template.chars,
                         rate_form_answer_format.chars,
                         answers,
                         ANSWER_COUNT,
                         static_cast<int16_t>(mode == RATE_FORM_MODE_EDIT ? 1 : 0),
                         check_rate_field,
                         finish_rate_form};
    launch_form(&launch);
}

int16_t check_rate_field(int16_t field, char *answer) {
    select_record_file(rate_file);
    if (field == 0) return check_rate_answer(answer);
    if (field == RATE_FORM_DONE) return form_default_check(field, answer);
    if (parse_time(answer) == PARSE_TIME_INVALID || bad_time_text(answer) == 1) return refuse_field(TEXT_BAD_TIME);
    return FORM_CHECK_ACCEPT;
}

void finish_rate_form(int16_t saved) {
    select_message_file(velko_message_file);
    select_record_file(rate_file);
    char rate_answer[RATE_TEXT_SIZE];
    memset(rate_answer, 0, sizeof rate_answer);
    form_answer(0, rate_answer, sizeof rate_answer);
    int16_t rate = 0;
    if (saved != 0 && rate_of_answer(rate_answer, &rate) != 0) {
        delete_rate_entries(rate);
        store_schedule(rate);
        follow_schedule_change();
    }
    return_to_console(SUBSTATE_RATE_MENU, 0);
}
