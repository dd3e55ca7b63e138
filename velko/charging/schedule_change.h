/*
 * schedule_change.h - what a saved or deleted rate schedule does to the
 * rates in force.
 *
 * With option 6 yes the rates in force are worked out again at once, as at
 * start-up, so that the rate view and the next tick already use the changed
 * schedules. With option 6 no the rates in force stay: a change reaches
 * current_rates at its next change minute (the tick refresh) or at the next
 * start-up. With option 31 yes the callers on the groups the change touched
 * are handed their price plan again either way.
 */
#ifndef VELKO_CHARGING_SCHEDULE_CHANGE_H
#define VELKO_CHARGING_SCHEDULE_CHANGE_H

#include <stdint.h>

/* Called after VELKOATE.DAT has been changed by a rate form save or a
 * deletion. With rates_follow_changes set: makes VELKOATE.DAT and the
 * module's message file current, resolves current_rates for groups 1..16
 * as start-up does, marks the groups whose rate in force changed for their
 * callers' price plans, prints message 27 and returns 1; otherwise returns
 * 0. Either way it then hands the callers on every marked group their price
 * plan (announce_marked_price_plans: the groups whose schedules the change
 * touched were marked as it was made), which with option 31 no calls
 * nothing. */
int16_t follow_schedule_change(void);

#endif
