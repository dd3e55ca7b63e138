/*
 * record_lookups.h - the keyed lookups several routines make in the
 * module's own record files. Each works on the current record file, which
 * the caller has selected.
 */
#ifndef VELKO_CORE_RECORD_LOOKUPS_H
#define VELKO_CORE_RECORD_LOOKUPS_H

#include <stdint.h>

#include "velko/core/records.h"

/* Looks VELKOATE.DAT up by key 5 (group, day, time) with OPERATION for
 * GROUP, DAY and TIME ("HH:MM"; nullptr: the empty time, before every
 * minute) into FOUND (cleared first). Returns what get_record returns:
 * nonzero when a record was found. */
int16_t get_rate_entry(RateEntry *found, int16_t group, int16_t day, const char *time,
                       int16_t operation);

/* Looks the class map entry of GROUP for CLASS_NAME (at most 15
 * characters) up in VELKOCLS.DAT by key 1 (group, original class) into
 * ENTRY (cleared first). Returns nonzero when there is one. */
int16_t get_class_map_entry(ClassMapEntry *entry, int16_t group, const char *class_name);

#endif
