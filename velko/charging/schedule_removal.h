/*
 * schedule_removal.h - removing a rate's schedule entries from VELKOATE.DAT,
 * marking the groups they served for their callers' price plans.
 */
#ifndef VELKO_CHARGING_SCHEDULE_REMOVAL_H
#define VELKO_CHARGING_SCHEDULE_REMOVAL_H

#include <stdint.h>

/* Removes every entry with rate RATE from VELKOATE.DAT, which must be the
 * current record file, with the deletion loop on key 3. With option 31 yes
 * each entry is read as it is found and its group marked (mark_plan_group)
 * before it goes; with option 31 no the loop reads no record. Returns the
 * number removed. */
int16_t delete_rate_entries(int16_t rate);

#endif
