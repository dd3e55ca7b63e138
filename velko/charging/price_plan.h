/*
 * price_plan.h - a line's price through the week ahead, worked out from the
 * rate schedules of its channel group by the same rules the charging
 * follows, and handed to the host (announce_price_plan) when option 31 is
 * yes: at logon, and again to every caller on a group whose price plan has
 * changed - at a change minute the tick refresh applies, when the refresh
 * finds that minutes went by unseen, after a rate schedule is saved or
 * deleted, and (to every caller) after the class surcharges are saved.
 *
 * The plan starts with the price now: 4 x (rate in force + surcharge) +
 * option 4, the figure of the logon notice. Then come the group's changes
 * from now to the same minute a week on, date by date: on each date the
 * schedules of the weekday the host answers for it (day_of_week_ahead), so a
 * holiday kept as a Sunday has Sunday's changes, and the rate in force at
 * the end of one date is carried into the next until the next date's first
 * change, as the tick refresh does. Further:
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

#include "bbs/host_session.h"

enum {
    PLAN_MINUTES_PER_DAY = 1440,
    PLAN_DATES = 8 /* today and the seven dates after it */
};

/* The moment the plan starts and the days it covers.
 *   OFFSET SIZE  FIELD
 *        0   16  weekdays  per date, today (0) .. a week on (7): the weekday
 *                          whose schedules apply, 0 Sunday .. 6 Saturday;
 *                          any other value: a date without changes
 *       16    6  time      now, "HH:MM" and a zero
 */
typedef struct PlanStart {
    int16_t weekdays[PLAN_DATES];
    char time[6];
} PlanStart;

static_assert(sizeof(PlanStart) == 22, "PlanStart is 22 bytes");
static_assert(offsetof(PlanStart, time) == 16, "PlanStart.time at 16");

/* The rate steps of one group's plan, before any class's figure is put on
 * them: in each step's figure field, the rate from then on.
 *   OFFSET SIZE  FIELD
 *        0    2  count  steps written, 1 .. PRICE_PLAN_MAX_ENTRIES
 *        2    2  cut    1: the last step is where the plan stops (its rate
 *                       field means nothing); 0: all steps are rates
 *        4 1024  steps  PRICE_PLAN_MAX_ENTRIES entries
 */
typedef struct RatePlan {
    int16_t count;
    int16_t cut;
    PricePlanEntry steps[PRICE_PLAN_MAX_ENTRIES];
} RatePlan;

static_assert(sizeof(RatePlan) == 4 + 8 * PRICE_PLAN_MAX_ENTRIES, "RatePlan is 1028 bytes");
static_assert(offsetof(RatePlan, steps) == 4, "RatePlan.steps at 4");

/* START from the host clock: today's weekday (day_of_week), those of the
 * seven dates after (day_of_week_ahead) and the current minute. */
void read_plan_start(PlanStart *start);

/* Fills PLAN (cleared first) with the rate steps of channel group GROUP from
 * START, the rate now being RATE_NOW (the group's rate in force), at most
 * CAPACITY steps (2 .. PRICE_PLAN_MAX_ENTRIES). When the group's refresh has
 * not yet seen the current minute (last_seen_minute) and a change of the
 * group is due at it, the rate from now on is that change's: the refresh
 * within this minute puts it in force. Makes VELKOATE.DAT current.
 * Returns the number of steps written: 1 or more; 0 when CAPACITY is out of
 * range or START's time is no "HH:MM". */
int16_t build_rate_plan(int16_t group, int16_t rate_now, const PlanStart *start, RatePlan *plan,
                        int16_t capacity);

/* The price plan of RATES for a class with SURCHARGE and the offset OFFSET
 * into PLAN (RATES->count entries, cleared first): each figure 4 x (rate +
 * SURCHARGE) + OFFSET, the cut step PRICE_PLAN_UNKNOWN. */
void price_rate_plan(const RatePlan *rates, int16_t surcharge, int16_t offset, PricePlanEntry *plan);

/* build_rate_plan, then price_rate_plan into PLAN of CAPACITY entries:
 * returns the number of steps, 0 as build_rate_plan does. */
int16_t build_price_plan(int16_t group, int16_t rate_now, int16_t surcharge, int16_t offset,
                         const PlanStart *start, PricePlanEntry *plan, int16_t capacity);

/* At logon, for the user of current_channel whose class has SURCHARGE: when
 * option 31 is yes, builds the plan from the clock's day and minute and hands
 * it to the host; when it is no, does nothing at all. */
void announce_logon_price_plan(int16_t surcharge);

/* Marks GROUP (0 .. 16; any other: group 0, the groups without schedules)
 * for announce_marked_price_plans. */
void mark_plan_group(int16_t group);

/* With option 31 yes: hands every logged-on caller on a marked group their
 * plan from now (the group's rate in force, their class's surcharge in
 * class_table, option 4), each group's schedules read once. Then, either
 * way, clears the marks. With option 31 no it calls nothing. */
void announce_marked_price_plans(void);

/* "HH:MM" (two digits each, hours 0 .. 23, minutes 0 .. 59) as a minute of
 * the day, looking at no more than the five characters; -1 for anything
 * else. */
int16_t minute_of_day(const char *time);

#endif
