/* price_plan.cpp - a line's price plan for the week ahead (price_plan.h).
 *
 * The week ahead is walked date by date, each date by VELKOATE.DAT's key 5
 * (group, day, time) on the weekday the host answers for it: on today the
 * changes after the current minute, on the six dates after all of them, and
 * on the same weekday a week on those before the current minute. Records
 * with equal keys come in the order they were stored, so the first of them
 * at a minute is the one kept. */
#include "velko/charging/price_plan.h"

#include <string.h>

#include "velko/charging/charging_tick.h"
#include "velko/charging/missed_changes.h"
#include "velko/charging/rate_lookup.h"
#include "velko/core/module_data.h"
#include "velko/core/record_lookups.h"
#include "velko/core/text_copy.h"

namespace {

enum { LAST_DATE = PLAN_DATES - 1 };

/* The plan being filled. */
typedef struct PlanBuilder {
    RatePlan *plan;    /* the caller's buffer */
    int16_t capacity;  /* its entries, 2 or more */
} PlanBuilder;

/* The rate steps of the group being announced, built once for all its
 * callers. */
RatePlan group_plan;

void put_step(PlanBuilder *builder, int16_t date, int16_t minute, int16_t rate) {
    PricePlanEntry *step = &builder->plan->steps[builder->plan->count];
    memset(step, 0, sizeof *step);
    step->day = date;
    step->minute = minute;
    step->figure = rate;
    builder->plan->count = static_cast<int16_t>(builder->plan->count + 1);
}

/* A change to RATE at DATE, MINUTE: a new step unless the rate stays as it
 * was; the last free entry is kept for the step where the plan stops. */
void add_change(PlanBuilder *builder, int16_t date, int16_t minute, int16_t rate) {
    RatePlan *plan = builder->plan;
    if (plan->cut != 0) return;
    if (plan->steps[plan->count - 1].figure == rate) return;
    if (plan->count == builder->capacity - 1) {
        put_step(builder, date, minute, 0);
        plan->cut = 1;
        return;
    }
    put_step(builder, date, minute, rate);
}

/* Moves FOUND on to the entry after it on key 5: the next one stored, or
 * with SKIP the first whose key is greater, past every other entry of the
 * same group, day and time. 0 when there is none. */
int16_t next_rate_entry(RateEntry *found, int16_t skip) {
    if (skip != 0) {
        RateEntry key = *found;
        memset(found, 0, sizeof *found);
        return get_record(found, &key, RATE_KEY_GROUP_DAY_TIME, GET_GREATER);
    }
    if (query_record(QUERY_NEXT) == 0) return 0;
    memset(found, 0, sizeof *found);
    return get_record_at(found, record_position(), RATE_KEY_GROUP_DAY_TIME);
}

/* Adds the changes of GROUP on the date DATE, whose schedules are those of
 * WEEKDAY, at the minutes after AFTER_TIME ("HH:MM", the minute AFTER;
 * null and -1: from 00:00) and before BEFORE (PLAN_MINUTES_PER_DAY: to
 * 23:59), in key order. A record whose time is no time of day is passed
 * over.
 *
 * A time of day sorts on the key as the minute it names, and every record
 * up to AFTER_TIME is passed over, so the walk starts after it. Of the
 * records at one minute only the first counts: once a minute has shown a
 * second one, the walk seeks past the rest of each minute instead of
 * reading them one by one. */
void add_date(PlanBuilder *builder, int16_t group, int16_t date, int16_t weekday, const char *after_time,
              int16_t after, int16_t before) {
    if (weekday < 0 || weekday >= DAY_COUNT) return;
    RateEntry found;
    const int16_t operation = after_time != nullptr ? GET_GREATER : GET_GREATER_OR_EQUAL;
    if (get_rate_entry(&found, group, weekday, after_time, operation) == 0) return;
    int16_t last_minute = -1;
    int16_t skip = 0;
    /* Once the plan is cut no later change can enter it: the walk ends. */
    while (found.group == group && found.day == weekday && builder->plan->cut == 0) {
        int16_t minute = minute_of_day(found.time);
        if (minute >= before) return;
        if (minute > after && minute != last_minute) {
            add_change(builder, date, minute, found.rate);
        } else if (minute >= 0 && minute == last_minute) {
            skip = 1;
        }
        if (minute >= 0) last_minute = minute;
        if (next_rate_entry(&found, skip) == 0) return;
    }
}

int16_t two_digits(char high, char low) {
    if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
    return static_cast<int16_t>((high - '0') * 10 + (low - '0'));
}

/* The rate of GROUP from the current minute on: that of the group's first
 * entry for WEEKDAY at TIME when the group's refresh has not seen this
 * minute yet (a change due now, which the next refresh puts in force),
 * otherwise RATE_NOW. VELKOATE.DAT must be current. */
int16_t rate_from_now(int16_t group, int16_t weekday, const char *time, int16_t rate_now) {
    const int16_t now = week_minute_of_text(weekday, time);
    if (now < 0 || last_seen_minute[group] == now) return rate_now;
    RateEntry found;
    if (get_rate_entry(&found, group, weekday, time, GET_EQUAL) == 0) return rate_now;
    return found.rate;
}

/* The slot of plan_groups_due for channel group GROUP. */
int16_t plan_slot(int16_t group) { return group >= 1 && group <= GROUP_COUNT ? group : 0; }

}  // namespace

int16_t minute_of_day(const char *time) {
    if (time == nullptr || text_length(time, TIME_TEXT_LENGTH) != TIME_TEXT_LENGTH) return -1;
    if (time[2] != ':') return -1;
    int16_t hours = two_digits(time[0], time[1]);
    int16_t minutes = two_digits(time[3], time[4]);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return -1;
    return static_cast<int16_t>(hours * 60 + minutes);
}

void read_plan_start(PlanStart *start) {
    memset(start, 0, sizeof *start);
    start->weekdays[0] = day_of_week();
    for (int16_t date = 1; date <= LAST_DATE; ++date) start->weekdays[date] = day_of_week_ahead(date);
    minute_text(time_now(), start->time);
}

int16_t build_rate_plan(int16_t group, int16_t rate_now, const PlanStart *start, RatePlan *plan,
                        int16_t capacity) {
    memset(plan, 0, sizeof *plan);
    if (capacity < 2 || capacity > PRICE_PLAN_MAX_ENTRIES) return 0;
    int16_t now_minute = minute_of_day(start->time);
    if (now_minute < 0) return 0;
    PlanBuilder builder;
    memset(&builder, 0, sizeof builder);
    builder.plan = plan;
    builder.capacity = capacity;
    if (group < 1 || group > GROUP_COUNT) {
        put_step(&builder, 0, now_minute, rate_now);
        return plan->count;
    }
    select_record_file(rate_file);
    put_step(&builder, 0, now_minute, rate_from_now(group, start->weekdays[0], start->time, rate_now));
    for (int16_t date = 0; date <= LAST_DATE && plan->cut == 0; ++date) {
        const char *after_time = date == 0 ? start->time : nullptr;
        int16_t after = date == 0 ? now_minute : -1;
        int16_t before = date == LAST_DATE ? now_minute : static_cast<int16_t>(PLAN_MINUTES_PER_DAY);
        add_date(&builder, group, date, start->weekdays[date], after_time, after, before);
    }
    return plan->count;
}

void price_rate_plan(const RatePlan *rates, int16_t surcharge, int16_t offset, PricePlanEntry *plan) {
    memset(plan, 0, sizeof(PricePlanEntry) * static_cast<size_t>(rates->count));
    for (int16_t i = 0; i < rates->count; ++i) {
        const PricePlanEntry *from = &rates->steps[i];
        PricePlanEntry *step = &plan[i];
        step->day = from->day;
        step->minute = from->minute;
        if (rates->cut != 0 && i == rates->count - 1) {
            step->figure = PRICE_PLAN_UNKNOWN;
        } else {
            step->figure = 4 * from->figure + 4 * static_cast<int32_t>(surcharge) + static_cast<int32_t>(offset);
        }
    }
}

int16_t build_price_plan(int16_t group, int16_t rate_now, int16_t surcharge, int16_t offset,
                         const PlanStart *start, PricePlanEntry *plan, int16_t capacity) {
    if (build_rate_plan(group, rate_now, start, &group_plan, capacity) == 0) return 0;
    price_rate_plan(&group_plan, surcharge, offset, plan);
    return group_plan.count;
}

void announce_logon_price_plan(int16_t surcharge) {
    if (price_plan_option == 0) return;
    int16_t group = channel_groups[current_channel];
    PlanStart start;
    read_plan_start(&start);
    PricePlanEntry plan[PRICE_PLAN_MAX_ENTRIES];
    int16_t count = build_price_plan(group, rate_in_force(group), surcharge, logon_rate_offset, &start, plan,
                                     PRICE_PLAN_MAX_ENTRIES);
    if (count > 0) announce_price_plan(current_channel, count, plan);
}

void mark_plan_group(int16_t group) { plan_groups_due[plan_slot(group)] = 1; }

void announce_marked_price_plans(void) {
    int16_t marked = 0;
    for (int16_t slot = 0; slot <= GROUP_COUNT; ++slot) marked = static_cast<int16_t>(marked | plan_groups_due[slot]);
    if (marked == 0) return;
    if (price_plan_option != 0) {
        PlanStart start;
        read_plan_start(&start);
        PricePlanEntry plan[PRICE_PLAN_MAX_ENTRIES];
        for (int16_t slot = 0; slot <= GROUP_COUNT; ++slot) {
            if (plan_groups_due[slot] == 0) continue;
            int16_t built = 0;
            for (int16_t channel = 0; channel < channel_count; ++channel) {
                const int16_t group = channel_groups[channel];
                if (plan_slot(group) != slot) continue;
                const int16_t status = session_table[channel].status;
                if (status < SESSION_FIRST_LOGGED_ON || status > SESSION_LAST_LOGGED_ON) continue;
                /* Group 0 stands for every group without schedules, whose
                 * plans are the price now alone. */
                if (built == 0 || slot == 0) {
                    if (build_rate_plan(group, rate_in_force(group), &start, &group_plan, PRICE_PLAN_MAX_ENTRIES) == 0)
                        break;
                    built = 1;
                }
                const AccountRecord *account = account_of_channel(channel);
                int16_t surcharge = account != nullptr ? class_surcharge(account->class_name) : 0;
                price_rate_plan(&group_plan, surcharge, logon_rate_offset, plan);
                announce_price_plan(channel, group_plan.count, plan);
            }
        }
    }
    memset(plan_groups_due, 0, sizeof plan_groups_due);
}
