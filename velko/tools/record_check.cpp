/* record_check.cpp - the module's record check (record_check.h). */
#include "velko/tools/record_check.h"

#include <string.h>

#include "bbs/host_module_tools.h"
#include "bbs/host_record_files.h"
#include "bbs/host_session.h"
#include "velko/core/records.h"
#include "velko/core/text_copy.h"
#include "velko/forms/class_lookup.h"
#include "velko/forms/form_errors.h"
#include "velko/forms/time_check.h"
#include "velko/forms/upper_case.h"

namespace {

#define TEXT_BAD_GROUP "Channel group must be from 1 to 16."
#define TEXT_BAD_DAY "Day must be from 0 (Sunday) to 6 (Saturday)."
#define TEXT_NO_CHANGE_TIME "A time of 00:00 means no change and is never stored."
#define TEXT_EMPTY_CLASS "A class name must be filled in."
#define TEXT_NOT_CAPITALS "Class names are kept in capitals."
#define TEXT_UNKNOWN_FILE "Not a record file of this module."

/* Fills FIELD and TEXT (cleared by the host) and refuses. */
int16_t refuse_record(char *field, const char *field_name, char *text, const char *refusal) {
    // Each copy is limited to one byte less than its buffer, which leaves room for the terminating
    // zero. Returning the refusal from here lets every check below fill both texts and leave in
    // one statement.
    copy_text(field, RECORD_CHECK_FIELD_SIZE, field_name, RECORD_CHECK_FIELD_SIZE - 1);
    copy_text(text, RECORD_CHECK_TEXT_SIZE, refusal, RECORD_CHECK_TEXT_SIZE - 1);
    return RECORD_CHECK_REFUSE;
}

// Group 0 is refused too: schedules and class maps exist for groups 1 to 16 only.
int16_t group_in_range(int16_t group) { return group >= 1 && group <= GROUP_COUNT ? 1 : 0; }
int16_t rate_in_range(int16_t rate) { return rate >= RATE_LOWEST && rate <= RATE_HIGHEST ? 1 : 0; }

/* 0 when NAME (a CLASS_TEXT_SIZE field) is a class the class form or the
 * group form would store, else the refusal's text. */
const char *class_problem(const char *name) {
    // The name is folded in a copy because the record is only judged, never corrected.
    char folded[CLASS_TEXT_SIZE];
    memset(folded, 0, sizeof folded);
    copy_text(folded, sizeof folded, name, CLASS_TEXT_LENGTH);
    if (folded[0] == '\0') return TEXT_EMPTY_CLASS;
    upper_case_in_place(folded);
    // Any difference between the folded copy and the field refuses it: "Guest" folds to "GUEST"
    // and differs at the second character. A name longer than CLASS_TEXT_LENGTH also differs,
    // since the copy was cut there.
    if (strncmp(folded, name, CLASS_TEXT_SIZE) != 0) return TEXT_NOT_CAPITALS;
    // The lookup needs the host's class file as the current one; the earlier selection is not
    // restored here.
    select_record_file(host_class_file);
    if (host_class_exists(folded) == 0) return TEXT_NO_SUCH_CLASS;
    return nullptr;
}

// Fields are tested in turn and the first bad one ends the check, so one call names one field.
int16_t check_rate_entry(const RateEntry &entry, char *field, char *text) {
    if (group_in_range(entry.group) == 0) return refuse_record(field, "group", text, TEXT_BAD_GROUP);
    if (entry.day < 0 || entry.day >= DAY_COUNT) return refuse_record(field, "day", text, TEXT_BAD_DAY);
    // The time field may lack a terminator, so the parsers get a terminated copy.
    char time[TIME_TEXT_SIZE];
    memset(time, 0, sizeof time);
    copy_text(time, sizeof time, entry.time, TIME_TEXT_LENGTH);
    // The length is taken from the field itself, as the copy would hide extra characters. "9:30"
    // fails with four characters, "24:00" in bad_time_text. The colon is tested here because
    // bad_time_text skips that position.
    if (text_length(entry.time, TIME_TEXT_SIZE) != TIME_TEXT_LENGTH || time[2] != ':' ||
        parse_time(time) == PARSE_TIME_INVALID || bad_time_text(time) == 1)
        return refuse_record(field, "time", text, TEXT_BAD_TIME);
    // "00:00" passes the format test but packs to 0, the value store_schedule skips.
    if (parse_time(time) == 0) return refuse_record(field, "time", text, TEXT_NO_CHANGE_TIME);
    if (rate_in_range(entry.rate) == 0) return refuse_record(field, "rate", text, TEXT_RATE_RANGE);
    return RECORD_CHECK_ACCEPT;
}

// The record is judged alone: a second entry for the same group and original class passes here and
// is reported by check_map_twice.
int16_t check_class_map_entry(const ClassMapEntry &entry, char *field, char *text) {
    if (group_in_range(entry.group) == 0) return refuse_record(field, "group", text, TEXT_BAD_GROUP);
    const char *problem = class_problem(entry.orig_class);
    if (problem != nullptr) return refuse_record(field, "orig_class", text, problem);
    problem = class_problem(entry.dest_class);
    if (problem != nullptr) return refuse_record(field, "dest_class", text, problem);
    return RECORD_CHECK_ACCEPT;
}

int16_t check_surcharge_entry(const ClassSurcharge &entry, char *field, char *text) {
    const char *problem = class_problem(entry.class_name);
    if (problem != nullptr) return refuse_record(field, "class_name", text, problem);
    if (rate_in_range(entry.surcharge) == 0) return refuse_record(field, "surcharge", text, TEXT_RATE_RANGE);
    return RECORD_CHECK_ACCEPT;
}

}  // namespace

// Without both output buffers no reason can be written, so a null argument gets a bare refusal.
int16_t record_check_routine(const char *file_name, const void *record, char *field, char *text) {
    if (file_name == nullptr || record == nullptr || field == nullptr || text == nullptr) return RECORD_CHECK_REFUSE;
    if (strcmp(file_name, RATE_FILE_NAME) == 0) {
        RateEntry entry;
        // Copying the bytes into a typed local avoids relying on the alignment of the caller's
        // buffer, which must hold at least a whole record.
        memcpy(&entry, record, sizeof entry);
        return check_rate_entry(entry, field, text);
    }
    if (strcmp(file_name, CLASS_MAP_FILE_NAME) == 0) {
        ClassMapEntry entry;
        memcpy(&entry, record, sizeof entry);
        return check_class_map_entry(entry, field, text);
    }
    if (strcmp(file_name, SURCHARGE_FILE_NAME) == 0) {
        ClassSurcharge entry;
        memcpy(&entry, record, sizeof entry);
        return check_surcharge_entry(entry, field, text);
    }
    return refuse_record(field, "", text, TEXT_UNKNOWN_FILE);
}
