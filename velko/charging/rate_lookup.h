/*
 * rate_lookup.h - keeping current_rates, the rate in force of each channel
 * group 1 to 16, up to date from the schedules in VELKOATE.DAT (key 5:
 * group, day, time).
 *
 * Two mechanisms: the start-up resolution looks back over the week for the
 * change in force now; the tick refresh looks only for a change due today at
 * the current minute. Between changes a group keeps its rate.
 */
#ifndef VELKO_CHARGING_RATE_LOOKUP_H
#define VELKO_CHARGING_RATE_LOOKUP_H

#include <stdint.h>

#include "velko/core/records.h"

/* Number of lookups the start-up resolution makes at most for one group:
 * today up to now, the six days before up to 23:59, and today once more up to
 * 23:59, so that on a Saturday last Saturday's later change is still found. */
enum { STARTUP_TRIES = 8 };

/* For each group 1..16: the rate of the latest entry of that group at or
 * before the current minute of the week, counting back across the end of the
 * week; 0 when the group has no entries. VELKOATE.DAT must be current. */
void resolve_rates_at_startup(void);

/* For each group FIRST..LAST (within 1..16): when an entry exists for today
 * at the current minute, its rate becomes the group's rate; otherwise the
 * rate stays, unless option 7 catches up a change of minutes this group's
 * refreshes skipped (missed_changes.h). A group whose rate changed, or whose
 * refreshes skipped minutes, is marked for its callers' price plans
 * (mark_plan_group). Makes VELKOATE.DAT current itself; reads the clock
 * once. */
void refresh_rates(int16_t first, int16_t last);

/* The first five characters of format_time(PACKED), "HH:MM", into TEXT of
 * six bytes (cleared first). */
void minute_text(uint16_t packed, char text[TIME_TEXT_SIZE]);

#endif
