/*
 * charging_tick.h - the periodic charge, every 15 seconds.
 *
 * Each tick: advances tick_phase (1, 2, 3, 1, ...), refreshes that third of
 * the channel groups (1-5, 6-10, 11-16), hands the callers of a refreshed
 * group whose price changed their price plan from now (option 31,
 * price_plan.h), charges every channel whose session status is 4, 5 or 6 the
 * rate in force of its group plus its class's surcharge from class_table, and
 * schedules the next tick. It reads no record file during the walk and
 * allocates nothing.
 */
#ifndef VELKO_CHARGING_CHARGING_TICK_H
#define VELKO_CHARGING_CHARGING_TICK_H

#include <stdint.h>

enum { TICK_SECONDS = 15 };

/* One third of the channel groups, refreshed by the tick of one phase. */
typedef struct TickRange {
    int16_t phase;        /* tick_phase 1, 2 or 3 */
    int16_t first_group;  /* first group refreshed */
    int16_t last_group;   /* last group refreshed */
} TickRange;

extern const TickRange tick_ranges[3];

/* The tick routine handed to schedule_call. */
void charging_tick(void);

/* The surcharge of CLASS_NAME: that of the first class_table entry whose
 * class_name equals it; 0 when none does. The surcharge the tick charges,
 * and the one every price the module tells (logon notice, price plans,
 * tariff) is worked out with. */
int16_t class_surcharge(const char *class_name);

/* The rate in force of channel group GROUP: current_rates[GROUP] for 0..16;
 * 0 for any other group, which has no schedules. */
int16_t rate_in_force(int16_t group);

#endif
