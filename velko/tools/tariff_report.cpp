/* tariff_report.cpp - a line's tariff for the host's tools (tariff_report.h). */
#include "velko/tools/tariff_report.h"

#include <string.h>

#include "velko/charging/charging_tick.h"
#include "velko/charging/price_plan.h"
#include "velko/charging/rate_lookup.h"
#include "velko/core/module_data.h"
#include "velko/core/text_copy.h"

namespace {

enum { TICKS_PER_MINUTE = 4 };

/* The tariff being filled. */
typedef struct TariffBuilder {
    TariffStep *steps;   /* the caller's buffer */
    int16_t capacity;    /* its entries, 2 or more */
    int16_t count;       /* steps written so far */
    int16_t surcharge;   /* the class's, added to every rate */
    int16_t full;        /* 1 once the TARIFF_UNKNOWN step is written */
} TariffBuilder;

void put_step(TariffBuilder *builder, int16_t day, int16_t minute, int16_t rate) {
    TariffStep *step = &builder->steps[builder->count];
    memset(step, 0, sizeof *step);
    step->day = day;
    step->minute = minute;
    step->rate = rate;
    step->surcharge = builder->surcharge;
    step->per_minute = TICKS_PER_MINUTE * (static_cast<int32_t>(rate) + builder->surcharge);
    builder->count = static_cast<int16_t>(builder->count + 1);
}

/* A change to RATE: a step unless the rate stays; the last entry is kept for
 * the TARIFF_UNKNOWN step. */
void add_tariff_change(void *context, int16_t day, int16_t minute, int16_t rate) {
    TariffBuilder *builder = static_cast<TariffBuilder *>(context);
    if (builder->full != 0) return;
    if (builder->steps[builder->count - 1].rate == rate) return;
    if (builder->count == builder->capacity - 1) {
        TariffStep *step = &builder->steps[builder->count];
        memset(step, 0, sizeof *step);
        step->day = day;
        step->minute = minute;
        step->per_minute = TARIFF_UNKNOWN;
        builder->count = static_cast<int16_t>(builder->count + 1);
        builder->full = 1;
        return;
    }
    put_step(builder, day, minute, rate);
}

}  // namespace

void charged_class(int16_t group, const char *class_name, char *charged) {
    memset(charged, 0, CLASS_TEXT_SIZE);
    copy_text(charged, CLASS_TEXT_SIZE, class_name, CLASS_TEXT_LENGTH);
    if (group == 0) return;
    select_record_file(class_map_file);
    ClassMapEntry key;
    ClassMapEntry entry;
    memset(&key, 0, sizeof key);
    memset(&entry, 0, sizeof entry);
    key.group = group;
    copy_text(key.orig_class, sizeof key.orig_class, class_name, CLASS_TEXT_LENGTH);
    if (get_record(&entry, &key, CLASS_MAP_KEY_GROUP_ORIG, GET_EQUAL) == 0) return;
    if (find_class(entry.dest_class) == nullptr) return;
    memset(charged, 0, CLASS_TEXT_SIZE);
    copy_text(charged, CLASS_TEXT_SIZE, entry.dest_class, CLASS_TEXT_LENGTH);
}

int16_t barred_on(int16_t group, const char *class_name) {
    if (group < 1 || group > GROUP_COUNT) return 0;
    select_record_file(surcharge_file);
    ClassSurcharge record;
    memset(&record, 0, sizeof record);
    copy_text(record.class_name, sizeof record.class_name, class_name, CLASS_TEXT_LENGTH);
    if (get_record(&record, &record, SURCHARGE_KEY_CLASS, GET_EQUAL) == 0) return 0;
    uint16_t bit = static_cast<uint16_t>(1u << (group - 1));
    return (static_cast<uint16_t>(record.group_mask) & bit) != 0 ? 1 : 0;
}

int16_t build_tariff(int16_t group, const char *class_name, TariffHead *head, TariffStep *steps,
                     int16_t capacity) {
    memset(head, 0, sizeof *head);
    if (capacity < 2) return 0;
    memset(steps, 0, sizeof(TariffStep) * static_cast<size_t>(capacity));
    head->group = group;
    charged_class(group, class_name, head->class_name);
    head->status = barred_on(group, head->class_name) != 0 ? TARIFF_BARRED : TARIFF_CHARGED;

    PlanStart start;
    memset(&start, 0, sizeof start);
    start.day = day_of_week();
    minute_text(time_now(), start.time);
    TariffBuilder builder;
    memset(&builder, 0, sizeof builder);
    builder.steps = steps;
    builder.capacity = capacity;
    builder.surcharge = class_surcharge(head->class_name);
    put_step(&builder, start.day, minute_of_day(start.time), rate_in_force(group));
    walk_week_changes(group, &start, add_tariff_change, &builder);
    return builder.count;
}

void tariff_routine(int16_t group, const char *class_name) {
    TariffHead head;
    TariffStep steps[TARIFF_MAX_STEPS];
    int16_t count = build_tariff(group, class_name, &head, steps, TARIFF_MAX_STEPS);
    if (count > 0) report_tariff(&head, count, steps);
}
