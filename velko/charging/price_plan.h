/*
 * price_plan.h - a line's price through the week ahead, worked out from the
 * rate schedules of its channel group by the same rules the charging follows,
 * and handed to the host at logon (announce_price_plan) when option 31 is yes.
 *
 * The plan starts with the price now: 4 x (rate in force + surcharge) +
 * option 4, the figure of the logon notice. Then come the group's changes
 * from now to the same minute a week on, in week order, crossing the end of
 * the week (Saturday 23:59 to Sunday 00:00) as the schedules do:
 *   - two entries at one group, day and minute: the first stored counts, as
 *     in the tick refresh and the start-up resolution;
 *   - a change that leaves the figure as it was is left out;
 *   - a week with more changes than the plan holds ends in a step of
 *     PRICE_PLAN_UNKNOWN at the first change left out.
 * A channel group outside 1 .. 16 has no schedules: its plan is the price now.
 * Nothing here writes a record file or allocates.
 */
#ifndef VELKO_CHARGING_PRICE_PLAN_H
#define VELKO_CHARGING_PRICE_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include "velko/host/session.h"

enum { MINUTES_PER_DAY = 1440, MINUTES_PER_WEEK = 10080 };

/* The moment the plan starts: today and the current minute.
 *   OFFSET SIZE  FIELD
 *        0    2  day   0 Sunday .. 6 Saturday
 *        2    6  time  "HH:MM" and a zero
 */
typedef struct PlanStart {
    int16_t day;      /* 0 Sunday .. 6 Saturday */
    char time[6];     /* "HH:MM" and a zero */
} PlanStart;

static_assert(sizeof(PlanStart) == 8, "PlanStart is 8 bytes");
static_assert(offsetof(PlanStart, time) == 2, "PlanStart.time at 2");

/* Fills PLAN (CAPACITY entries, 2 or more; cleared first) with the plan of
 * channel group GROUP from START, the price now being RATE_NOW (the group's
 * rate in force) with SURCHARGE and OFFSET. Makes VELKOATE.DAT current.
 * Returns the number of steps written: 1 or more; 0 when CAPACITY is below
 * 2 or START's time is no "HH:MM". */
int16_t build_price_plan(int16_t group, int16_t rate_now, int16_t surcharge, int16_t offset,
                         const PlanStart *start, PricePlanEntry *plan, int16_t capacity);

/* A change of a channel group's rate to RATE at DAY and MINUTE, for the
 * caller of walk_week_changes, whose CONTEXT it is handed. */
typedef void (*ChangeVisitor)(void *context, int16_t day, int16_t minute, int16_t rate);

/* Calls VISIT for each change of channel group GROUP after START up to the
 * same minute a week on, in week order, crossing the end of the week: of
 * entries at one group, day and minute only the first stored. A group
 * outside 1 .. 16 has none. Makes VELKOATE.DAT current (for a group of 1 ..
 * 16). Returns 0, visiting nothing, when START is no day and "HH:MM"; 1
 * otherwise. */
int16_t walk_week_changes(int16_t group, const PlanStart *start, ChangeVisitor visit,
                          void *context);

/* At logon, for the user of current_channel whose class has SURCHARGE: when
 * option 31 is yes, builds the plan from the clock's day and minute and hands
 * it to the host; when it is no, does nothing at all. */
void announce_logon_price_plan(int16_t surcharge);

/* "HH:MM" (two digits each, hours 0 .. 23, minutes 0 .. 59) as a minute of
 * the day, looking at no more than the five characters; -1 for anything
 * else. */
int16_t minute_of_day(const char *time);

#endif
