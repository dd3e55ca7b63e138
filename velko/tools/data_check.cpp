/* data_check.cpp - the module's check routine (data_check.h).
 *
 * Every walk reads a file by one key from its first record; records with
 * equal keys come in the order they were stored, so runs of equal keys are
 * neighbours. A walk that looks into another file between its steps goes
 * back to its own record by its position. */
#include "velko/tools/data_check.h"

#include <stdio.h>
#include <string.h>

#include "velko/core/module_data.h"
#include "velko/core/record_lookups.h"
#include "velko/core/text_copy.h"
#include "bbs/host_module_tools.h"
#include "velko/tools/tariff_report.h"

namespace {

enum {
    LINE_SIZE = 512,         /* room for the longest wording */
    FINDING_LENGTH = 300,    /* what the host takes of one finding */
    LIST_SIZE = 64,          /* a list of rates or classes in a finding */
    GROUP_LIST_SIZE = 64,    /* "1, 2, ... 16" */
    RATE_LIST_LIMIT = 6,     /* rates named in one finding */
    CLASS_LIST_LIMIT = 3     /* classes named in one finding */
};

const char day_names[DAY_COUNT][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

const char *day_name(int16_t day) { return day >= 0 && day < DAY_COUNT ? day_names[day] : "?"; }

/* The first record of the current file in the order of KEY_NUMBER into
 * BUFFER of SIZE bytes (cleared first; the all-zero key is the least). */
int16_t first_record(void *buffer, size_t size, int16_t key_number) {
    memset(buffer, 0, size);
    return get_record(buffer, buffer, key_number, GET_GREATER_OR_EQUAL);
}

/* The record after the current one in the order of KEY_NUMBER. */
int16_t next_record(void *buffer, size_t size, int16_t key_number) {
    if (query_record(QUERY_NEXT) == 0) return 0;
    memset(buffer, 0, size);
    return get_record_at(buffer, record_position(), key_number);
}

/* Appends TEXT to LIST of LIST_SIZE bytes, as far as it goes. */
void append(char *list, const char *text) {
    size_t used = text_length(list, LIST_SIZE - 1);
    copy_text(list + used, LIST_SIZE - used, text, LIST_SIZE);
}

/* Adds ITEM, the COUNT-th (from 1) of a run, to LIST of LIST_SIZE bytes:
 * the first LIMIT items comma-separated, then ", ..." once. */
void list_item(char *list, int16_t count, int16_t limit, const char *item) {
    if (count <= limit) {
        if (count > 1) append(list, ", ");
        append(list, item);
    } else if (count == limit + 1) {
        append(list, ", ...");
    }
}

/* list_item for the number VALUE. */
void list_number(char *list, int16_t count, int16_t limit, int value) {
    char number[16];
    memset(number, 0, sizeof number);
    snprintf(number, sizeof number, "%d", value);
    list_item(list, count, limit, number);
}

/* Reports LINE (LINE_SIZE bytes), cut to what the host takes. */
void report_line(char *line) {
    line[FINDING_LENGTH] = 0;
    report_finding(line);
}

/* Bit G - 1 for each group G of 1 .. 16 a channel of the host serves. */
uint16_t served_groups(int16_t *served_zero_or_other) {
    uint16_t mask = 0;
    *served_zero_or_other = 0;
    for (int16_t channel = 0; channel < channel_count; ++channel) {
        int16_t group = channel_groups[channel];
        if (group >= 1 && group <= GROUP_COUNT) {
            mask = static_cast<uint16_t>(mask | (1u << (group - 1)));
        } else {
            *served_zero_or_other = 1;
        }
    }
    return mask;
}

/* "1, 2, 5" for the groups of MASK, into TEXT of GROUP_LIST_SIZE bytes. */
void group_list(uint16_t mask, char *text) {
    memset(text, 0, GROUP_LIST_SIZE);
    for (int16_t group = 1; group <= GROUP_COUNT; ++group) {
        if ((mask & (1u << (group - 1))) == 0) continue;
        char number[8];
        memset(number, 0, sizeof number);
        snprintf(number, sizeof number, "%s%d", text[0] != 0 ? ", " : "", group);
        size_t used = text_length(text, GROUP_LIST_SIZE - 1);
        copy_text(text + used, GROUP_LIST_SIZE - used, number, sizeof number);
    }
}

int16_t group_has_schedule(int16_t group) {
    select_record_file(rate_file);
    RateEntry found;
    if (get_rate_entry(&found, group, 0, nullptr, GET_GREATER_OR_EQUAL) == 0) return 0;
    return found.group == group ? 1 : 0;
}

void check_uncovered_groups(void) {
    for (int16_t group = 1; group <= GROUP_COUNT; ++group) {
        int16_t first = -1;
        int16_t last = -1;
        int16_t count = 0;
        for (int16_t channel = 0; channel < channel_count; ++channel) {
            if (channel_groups[channel] != group) continue;
            if (first < 0) first = channel;
            last = channel;
            count = static_cast<int16_t>(count + 1);
        }
        if (count == 0 || group_has_schedule(group) != 0) continue;
        char line[LINE_SIZE];
        memset(line, 0, sizeof line);
        /* "(4 to 7)" for channels side by side, else the first and the last. */
        snprintf(line, sizeof line,
                 "channel group %d is served by %d channel%s (%s%d %s %d) but no rate schedule "
                 "covers it: its callers are charged rate 0",
                 group, count, count == 1 ? "" : "s", count == last - first + 1 ? "" : "from ", first,
                 count == last - first + 1 ? "to" : "among others to", last);
        report_line(line);
    }
}

/* One run of schedules at one group, day and minute. */
typedef struct MinuteRun {
    RateEntry first;  /* the first stored */
    int16_t count;
    int16_t differ;   /* 1 when not every rate is the first's */
    char rates[LIST_SIZE];
} MinuteRun;

/* The rate the lookup OPERATION finds for the key of RUN's schedules: what
 * the tick refresh (GET_EQUAL) and the start-up resolution
 * (GET_LESS_OR_EQUAL) take at that minute. */
int16_t rate_found(const MinuteRun *run, int16_t operation) {
    RateEntry found;
    if (get_rate_entry(&found, run->first.group, run->first.day, run->first.time, operation) == 0)
        return -1;
    return found.rate;
}

/* Reports RUN when it holds two schedules or more. Looks the minute up as
 * the tick and the start-up do, then goes back to the walk's record at
 * POSITION (0: none). */
void report_minute_run(const MinuteRun *run, int32_t position) {
    if (run->count < 2) return;
    char line[LINE_SIZE];
    memset(line, 0, sizeof line);
    if (run->differ == 0) {
        snprintf(line, sizeof line,
                 "channel group %d, %s %.5s: %d schedules set rate %d at the same minute",
                 run->first.group, day_name(run->first.day), run->first.time, run->count,
                 run->first.rate);
    } else {
        int16_t at_minute = rate_found(run, GET_EQUAL);
        int16_t at_start = rate_found(run, GET_LESS_OR_EQUAL);
        if (position != 0) {
            RateEntry walked;
            memset(&walked, 0, sizeof walked);
            get_record_at(&walked, position, RATE_KEY_GROUP_DAY_TIME);
        }
        if (at_minute == at_start) {
            snprintf(line, sizeof line,
                     "channel group %d, %s %.5s: %d schedules change the rate at the same minute "
                     "(%s, in the order stored): only rate %d counts, at that minute and at a "
                     "start-up after it",
                     run->first.group, day_name(run->first.day), run->first.time, run->count,
                     run->rates, at_minute);
        } else {
            snprintf(line, sizeof line,
                     "channel group %d, %s %.5s: %d schedules change the rate at the same minute "
                     "(%s, in the order stored): at that minute rate %d counts; a start-up after "
                     "it, before the group's next change, takes rate %d",
                     run->first.group, day_name(run->first.day), run->first.time, run->count,
                     run->rates, at_minute, at_start);
        }
    }
    report_line(line);
}

void check_same_minute(void) {
    select_record_file(rate_file);
    RateEntry entry;
    MinuteRun run;
    memset(&run, 0, sizeof run);
    int16_t more = first_record(&entry, sizeof entry, RATE_KEY_GROUP_DAY_TIME);
    while (more != 0) {
        int16_t same = run.count > 0 && entry.group == run.first.group &&
                       entry.day == run.first.day &&
                       strncmp(entry.time, run.first.time, TIME_TEXT_SIZE) == 0;
        if (same == 0) {
            report_minute_run(&run, record_position());
            memset(&run, 0, sizeof run);
            run.first = entry;
        }
        run.count = static_cast<int16_t>(run.count + 1);
        if (entry.rate != run.first.rate) run.differ = 1;
        list_number(run.rates, run.count, RATE_LIST_LIMIT, entry.rate);
        more = next_record(&entry, sizeof entry, RATE_KEY_GROUP_DAY_TIME);
    }
    report_minute_run(&run, 0);
}

void check_map_classes(void) {
    select_record_file(class_map_file);
    ClassMapEntry entry;
    int16_t more = first_record(&entry, sizeof entry, CLASS_MAP_KEY_GROUP_ORIG);
    while (more != 0) {
        char line[LINE_SIZE];
        if (find_class(entry.orig_class) == nullptr) {
            memset(line, 0, sizeof line);
            snprintf(line, sizeof line,
                     "class map of channel group %d: %.15s -> %.15s: class %.15s does not exist, "
                     "so the entry never applies",
                     entry.group, entry.orig_class, entry.dest_class, entry.orig_class);
            report_line(line);
        }
        if (find_class(entry.dest_class) == nullptr) {
            memset(line, 0, sizeof line);
            snprintf(line, sizeof line,
                     "class map of channel group %d: %.15s -> %.15s: class %.15s does not exist, "
                     "so callers of %.15s keep their class there",
                     entry.group, entry.orig_class, entry.dest_class, entry.dest_class,
                     entry.orig_class);
            report_line(line);
        }
        more = next_record(&entry, sizeof entry, CLASS_MAP_KEY_GROUP_ORIG);
    }
}

/* One run of class map entries of one group and original class. */
typedef struct MapRun {
    ClassMapEntry first;
    int16_t count;
    char targets[LIST_SIZE];
} MapRun;

void report_map_run(const MapRun *run) {
    if (run->count < 2) return;
    char line[LINE_SIZE];
    memset(line, 0, sizeof line);
    snprintf(line, sizeof line,
             "class map of channel group %d moves %.15s %d times (to %s): only the first "
             "stored counts (%.15s)",
             run->first.group, run->first.orig_class, run->count, run->targets,
             run->first.dest_class);
    report_line(line);
}

void check_map_twice(void) {
    select_record_file(class_map_file);
    ClassMapEntry entry;
    MapRun run;
    memset(&run, 0, sizeof run);
    int16_t more = first_record(&entry, sizeof entry, CLASS_MAP_KEY_GROUP_ORIG);
    while (more != 0) {
        int16_t same = run.count > 0 && entry.group == run.first.group &&
                       strncmp(entry.orig_class, run.first.orig_class, CLASS_TEXT_SIZE) == 0;
        if (same == 0) {
            report_map_run(&run);
            memset(&run, 0, sizeof run);
            run.first = entry;
        }
        run.count = static_cast<int16_t>(run.count + 1);
        char name[CLASS_TEXT_SIZE];
        memset(name, 0, sizeof name);
        copy_text(name, sizeof name, entry.dest_class, CLASS_TEXT_LENGTH);
        list_item(run.targets, run.count, CLASS_LIST_LIMIT, name);
        more = next_record(&entry, sizeof entry, CLASS_MAP_KEY_GROUP_ORIG);
    }
    report_map_run(&run);
}

/* One run of surcharge records of one class. */
typedef struct SurchargeRun {
    ClassSurcharge first;
    int16_t count;
    char surcharges[LIST_SIZE];
} SurchargeRun;

void report_surcharge_run(const SurchargeRun *run) {
    if (run->count < 2) return;
    char groups[GROUP_LIST_SIZE];
    group_list(static_cast<uint16_t>(run->first.group_mask), groups);
    char line[LINE_SIZE];
    memset(line, 0, sizeof line);
    snprintf(line, sizeof line,
             "class %.15s is on the class form %d times (surcharges %s): only the first counts "
             "(surcharge %d, barred on %s%s)",
             run->first.class_name, run->count, run->surcharges, run->first.surcharge,
             groups[0] != 0 ? "groups " : "no group", groups);
    report_line(line);
}

void check_class_twice(void) {
    select_record_file(surcharge_file);
    ClassSurcharge entry;
    SurchargeRun run;
    memset(&run, 0, sizeof run);
    int16_t more = first_record(&entry, sizeof entry, SURCHARGE_KEY_CLASS);
    while (more != 0) {
        int16_t same = run.count > 0 &&
                       strncmp(entry.class_name, run.first.class_name, CLASS_TEXT_SIZE) == 0;
        if (same == 0) {
            report_surcharge_run(&run);
            memset(&run, 0, sizeof run);
            run.first = entry;
        }
        run.count = static_cast<int16_t>(run.count + 1);
        list_number(run.surcharges, run.count, RATE_LIST_LIMIT, entry.surcharge);
        more = next_record(&entry, sizeof entry, SURCHARGE_KEY_CLASS);
    }
    report_surcharge_run(&run);
}

void check_barred_everywhere(void) {
    int16_t other_served = 0;
    uint16_t served = served_groups(&other_served);
    if (served == 0 || other_served != 0) return;
    char groups[GROUP_LIST_SIZE];
    group_list(served, groups);
    select_record_file(host_class_file);
    HostClassRecord host_class;
    int16_t more = first_record(&host_class, sizeof host_class, HOST_CLASS_KEY_NAME);
    while (more != 0) {
        int32_t position = record_position();
        int16_t barred_everywhere = 1;
        for (int16_t group = 1; group <= GROUP_COUNT && barred_everywhere != 0; ++group) {
            if ((served & (1u << (group - 1))) == 0) continue;
            char charged[CLASS_TEXT_SIZE];
            charged_class(group, host_class.class_name, charged);
            if (barred_on(group, charged) == 0) barred_everywhere = 0;
        }
        if (barred_everywhere != 0) {
            char line[LINE_SIZE];
            memset(line, 0, sizeof line);
            snprintf(line, sizeof line,
                     "class %.15s is barred on every channel group the host serves (%s): its "
                     "callers cannot log on",
                     host_class.class_name, groups);
            report_line(line);
        }
        select_record_file(host_class_file);
        memset(&host_class, 0, sizeof host_class);
        if (get_record_at(&host_class, position, HOST_CLASS_KEY_NAME) == 0) return;
        more = next_record(&host_class, sizeof host_class, HOST_CLASS_KEY_NAME);
    }
}

}  // namespace

void check_routine(void) {
    check_uncovered_groups();
    check_same_minute();
    check_map_classes();
    check_class_twice();
    check_map_twice();
    check_barred_everywhere();
}
