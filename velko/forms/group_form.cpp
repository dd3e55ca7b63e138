/* group_form.cpp - the group class-map editor (group_form.h).
 *
 * Working data of the launch, alive only while open_group_form runs:
 *   group_form_pairs  20 pairs of class texts (orig, dest), empty at first,
 *                     filled in the order the group's entries are read
 *   group_text        the GROUP answer, "%2d"
 * Once the answers are in form_answers the editor keeps no state; the
 * completion reads everything back with form_answer. */
#include "velko/forms/group_form.h"

#include <string.h>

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

enum { GROUP_TEXT_SIZE = 3, ANSWER_COUNT = 1 + 2 * GROUP_FORM_PAIRS };

typedef struct GroupFormPair {
    char orig[CLASS_TEXT_SIZE];
    char dest[CLASS_TEXT_SIZE];
} GroupFormPair;

void copy_pair(GroupFormPair *pair, const ClassMapEntry &entry) {
    memset(pair, 0, sizeof *pair);
    copy_text(pair->orig, sizeof pair->orig, entry.orig_class, CLASS_TEXT_LENGTH);
    copy_text(pair->dest, sizeof pair->dest, entry.dest_class, CLASS_TEXT_LENGTH);
}

/* The group's entries in key-0 order, at most 20: an exact lookup, then each
 * next record of the key to its end, passing over other groups' entries and
 * the group's entries beyond the twentieth. */
void load_class_map(int16_t group, GroupFormPair *pairs) {
    ClassMapEntry entry;
    memset(&entry, 0, sizeof entry);
    int16_t key = group;
    if (get_record(&entry, &key, CLASS_MAP_KEY_GROUP, GET_EQUAL) == 0) return;
    int pair = 0;
    copy_pair(&pairs[pair], entry);
    while (query_record(QUERY_NEXT) != 0) {
        memset(&entry, 0, sizeof entry);
        get_record_at(&entry, record_position(), CLASS_MAP_KEY_GROUP);
        if (entry.group != group || pair + 1 >= GROUP_FORM_PAIRS) continue;
        ++pair;
        copy_pair(&pairs[pair], entry);
    }
}

/* Inserts each pair of the form whose two classes are filled in and exist. */
void store_class_map(int16_t group) {
    for (int16_t pair = 0; pair < GROUP_FORM_PAIRS; ++pair) {
        ClassMapEntry entry;
        memset(&entry, 0, sizeof entry);
        entry.group = group;
        form_answer(static_cast<int16_t>(2 * pair + 1), entry.orig_class, CLASS_TEXT_SIZE);
        form_answer(static_cast<int16_t>(2 * pair + 2), entry.dest_class, CLASS_TEXT_SIZE);
        select_record_file(host_class_file);
        if (host_class_exists(entry.orig_class) != 0 && host_class_exists(entry.dest_class) != 0 &&
            entry.orig_class[0] != '\0' && entry.dest_class[0] != '\0') {
            select_record_file(class_map_file);
            insert_record(&entry);
        }
    }
}

}  // namespace

void open_group_form(int16_t group) {
    end_input();
    select_record_file(class_map_file);
    GroupFormPair group_form_pairs[GROUP_FORM_PAIRS];
    char group_text[GROUP_TEXT_SIZE];
    memset(group_form_pairs, 0, sizeof group_form_pairs);
    memset(group_text, 0, sizeof group_text);
    format_wide(group_text, sizeof group_text, group, 2);
    load_class_map(group, group_form_pairs);
    const char *answers[ANSWER_COUNT];
    answers[0] = group_text;
    for (int pair = 0; pair < GROUP_FORM_PAIRS; ++pair) {
        answers[2 * pair + 1] = group_form_pairs[pair].orig;
        answers[2 * pair + 2] = group_form_pairs[pair].dest;
    }
    FormLaunch launch = {SCREEN_GROUP_FORM,       group_form_template.chars,
                         group_form_answer_format.chars, answers,
                         ANSWER_COUNT,            1,
                         check_group_field,       finish_group_form};
    launch_form(&launch);
}

int16_t check_group_field(int16_t field, char *answer) {
    select_record_file(host_class_file);
    upper_case_in_place(answer);
    int16_t found = host_class_exists(answer);
    if (found == 0 && field >= 1 && field <= 2 * GROUP_FORM_PAIRS && answer[0] != '\0') {
        return refuse_field(TEXT_NO_SUCH_CLASS);
    }
    return form_default_check(field, answer);
}

void finish_group_form(int16_t saved) {
    select_message_file(velko_message_file);
    select_record_file(class_map_file);
    char group_answer[GROUP_TEXT_SIZE];
    memset(group_answer, 0, sizeof group_answer);
    form_answer(0, group_answer, sizeof group_answer);
    int32_t group = 0;
    if (saved != 0 && read_number(group_answer, &group) != 0 && group >= 1 &&
        group <= GROUP_COUNT) {
        int16_t key = static_cast<int16_t>(group);
        delete_found_records(&key, CLASS_MAP_KEY_GROUP, GET_EQUAL);
        store_class_map(key);
    }
    return_to_console(SUBSTATE_GROUP_PROMPT, 1);
}
