/* price_plan.cpp - a line's price plan for the week ahead (price_plan.h).
 *
 * Two walks of VELKOATE.DAT by key 5 (group, day, time) give the changes in
 * week order: first those after the current minute up to Saturday 23:59,
 * then, past the end of the week, those from Sunday 00:00 up to the minute
 * before now. Records with equal keys come in the order they were stored,
 * so the first of them at a minute is the one kept. */
#include "velko/charging/price_plan.h"

#include <string.h>

#include "velko/charging/charging_tick.h"
#include "velko/charging/rate_lookup.h"
#include "velko/core/module_data.h"
#include "velko/core/text_copy.h"

namespace {

/* The plan being filled, and what every figure of it is made of. */
typedef struct PlanBuilder {
    PricePlanEntry *plan;  /* the caller's buffer */
    int16_t capacity;      /* its entries, 2 or more */
    int16_t count;         /* steps written so far */
    int16_t surcharge;     /* added to every rate */
    int16_t offset;        /* option 4 */
    int16_t full;          /* 1 once the PRICE_PLAN_UNKNOWN step is written */
} PlanBuilder;

int32_t minute_figure(int16_t rate, int16_t surcharge, int16_t offset) {
    return 4 * static_cast<int32_t>(rate) + 4 * static_cast<int32_t>(surcharge) +
           static_cast<int32_t>(offset);
}

void put_step(PlanBuilder *builder, int16_t day, int16_t minute, int32_t figure) {
    PricePlanEntry *step = &builder->plan[builder->count];
    memset(step, 0, sizeof *step);
    step->day = day;
    step->minute = minute;
    step->figure = figure;
    builder->count = static_cast<int16_t>(builder->count + 1);
}

/* A change to RATE at DAY, MINUTE: a new step unless the figure stays as it
 * was; the last free entry is kept for the PRICE_PLAN_UNKNOWN step. */
void add_change(PlanBuilder *builder, int16_t day, int16_t minute, int16_t rate) {
    if (builder->full != 0) return;
    int32_t figure = minute_figure(rate, builder->surcharge, builder->offset);
    if (builder->plan[builder->count - 1].figure == figure) return;
    if (builder->count == builder->capacity - 1) {
        put_step(builder, day, minute, PRICE_PLAN_UNKNOWN);
        builder->full = 1;
        return;
    }
    put_step(builder, day, minute, figure);
}

/* Visits the changes of GROUP from the key (GROUP, FROM_DAY, FROM_TIME) on,
 * found with OPERATION, in key order, up to the first record of another group
 * or the first at or after the week minute STOP (-1: no stop). A record whose
 * day or time is no moment of the week is passed over. */
void visit_changes(int16_t group, int16_t from_day, const char *from_time, int16_t operation,
                   int16_t stop, ChangeVisitor visit, void *context) {
    RateEntry key;
    RateEntry found;
    memset(&key, 0, sizeof key);
    memset(&found, 0, sizeof found);
    key.group = group;
    key.day = from_day;
    copy_text(key.time, sizeof key.time, from_time, TIME_TEXT_LENGTH);
    if (get_record(&found, &key, RATE_KEY_GROUP_DAY_TIME, operation) == 0) return;
    int16_t last_moment = -1;
    while (found.group == group) {
        int16_t minute = minute_of_day(found.time);
        if (minute >= 0 && found.day >= 0 && found.day < DAY_COUNT) {
            int16_t moment = static_cast<int16_t>(found.day * MINUTES_PER_DAY + minute);
            if (stop >= 0 && moment >= stop) return;
            if (moment != last_moment) visit(context, found.day, minute, found.rate);
            last_moment = moment;
        }
        if (query_record(QUERY_NEXT) == 0) return;
        memset(&found, 0, sizeof found);
        if (get_record_at(&found, record_position(), RATE_KEY_GROUP_DAY_TIME) == 0) return;
    }
}

void add_plan_change(void *context, int16_t day, int16_t minute, int16_t rate) {
    add_change(static_cast<PlanBuilder *>(context), day, minute, rate);
}

int16_t two_digits(char high, char low) {
    if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
    return static_cast<int16_t>((high - '0') * 10 + (low - '0'));
}

}  // namespace

int16_t minute_of_day(const char *time) {
    if (time == nullptr || text_length(time, TIME_TEXT_LENGTH) != TIME_TEXT_LENGTH) return -1;
    if (time[2] != ':') return -1;
    int16_t hours = two_digits(time[0], time[1]);
    int16_t minutes = two_digits(time[3], time[4]);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return -1;
    return static_cast<int16_t>(hours * 60 + minutes);
}

int16_t build_price_plan(int16_t group, int16_t rate_now, int16_t surcharge, int16_t offset,
                         const PlanStart *start, PricePlanEntry *plan, int16_t capacity) {
    if (capacity < 2) return 0;
    memset(plan, 0, sizeof(PricePlanEntry) * static_cast<size_t>(capacity));
    int16_t now_minute = minute_of_day(start->time);
    if (now_minute < 0 || start->day < 0 || start->day >= DAY_COUNT) return 0;
    PlanBuilder builder;
    memset(&builder, 0, sizeof builder);
    builder.plan = plan;
    builder.capacity = capacity;
    builder.surcharge = surcharge;
    builder.offset = offset;
    put_step(&builder, start->day, now_minute, minute_figure(rate_now, surcharge, offset));
    walk_week_changes(group, start, add_plan_change, &builder);
    return builder.count;
}

int16_t walk_week_changes(int16_t group, const PlanStart *start, ChangeVisitor visit,
                          void *context) {
    int16_t now_minute = minute_of_day(start->time);
    if (now_minute < 0 || start->day < 0 || start->day >= DAY_COUNT) return 0;
    if (group < 1 || group > GROUP_COUNT) return 1;
    select_record_file(rate_file);
    visit_changes(group, start->day, start->time, GET_GREATER, -1, visit, context);
    int16_t now_moment = static_cast<int16_t>(start->day * MINUTES_PER_DAY + now_minute);
    visit_changes(group, 0, "", GET_GREATER_OR_EQUAL, now_moment, visit, context);
    return 1;
}

void announce_logon_price_plan(int16_t surcharge) {
    if (price_plan_option == 0) return;
    int16_t group = channel_groups[current_channel];
    PlanStart start;
    memset(&start, 0, sizeof start);
    start.day = day_of_week();
    minute_text(time_now(), start.time);
    PricePlanEntry plan[PRICE_PLAN_MAX_ENTRIES];
    int16_t count = build_price_plan(group, rate_in_force(group), surcharge, logon_rate_offset,
                                     &start, plan, PRICE_PLAN_MAX_ENTRIES);
    if (count > 0) announce_price_plan(current_channel, count, plan);
}
