/*
 * records.h - the records of the module's three data files and the keys the
 * module uses on them.
 *
 * All integers are 16-bit two's complement, least significant byte first.
 * Text fields end with a zero byte inside the field; every writer clears the
 * whole record before filling it, so the bytes after a terminator are zero.
 *
 * VELKOATE.DAT - RateEntry, 12 bytes: from this time of this day on, the
 * channel group is charged this rate.
 *   OFFSET SIZE  FIELD
 *        0    2  group   channel group, 1 to 16
 *        2    2  day     0 Sunday .. 6 Saturday
 *        4    6  time    "HH:MM" and a zero; 00:00 is never stored
 *       10    2  rate    charge per 15-second tick, 0 to 32500
 *   key 3: rate (duplicates: every entry of a schedule has the same rate)
 *   key 5: group, day, time (the first 10 bytes of the record)
 *
 * VELKOCLS.DAT - ClassMapEntry, 34 bytes: a user of orig_class who logs on
 * through a channel of this group is moved to dest_class.
 *   OFFSET SIZE  FIELD
 *        0    2  group       channel group, 1 to 16
 *        2   16  orig_class  class name, at most 15 characters and a zero
 *       18   16  dest_class  class name, at most 15 characters and a zero
 *   key 0: group (duplicates: up to 20 entries a group)
 *   key 1: group, orig_class (the first 18 bytes of the record)
 *
 * VELKOCS.DAT - ClassSurcharge, 20 bytes, also the entry of class_table.
 *   OFFSET SIZE  FIELD
 *        0   16  class_name  class name, at most 15 characters and a zero
 *       16    2  surcharge   added to the rate at every tick, 0 to 32500
 *       18    2  group_mask  bit k set: refused on channel group k + 1
 *   key 0: class_name
 */
#ifndef VELKO_CORE_RECORDS_H
#define VELKO_CORE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

enum {
    GROUP_COUNT = 16,      /* channel groups 1 .. 16 have schedules */
    DAY_COUNT = 7,         /* days 0 (Sunday) .. 6 (Saturday) */
    TIME_TEXT_SIZE = 6,    /* "HH:MM" and a zero */
    TIME_TEXT_LENGTH = 5,  /* the characters of "HH:MM" */
    CLASS_TEXT_SIZE = 16,  /* a class name field: 15 characters and a zero */
    CLASS_TEXT_LENGTH = 15,
    CLASS_TABLE_SIZE = 15, /* entries of class_table, rows of the class form */
    RATE_LOWEST = 0,
    RATE_HIGHEST = 32500   /* also the highest surcharge */
};

#pragma pack(push, 1)

typedef struct RateEntry {
    int16_t group;              /* channel group, 1 to 16 */
    int16_t day;                /* day of the week, 0 Sunday .. 6 Saturday */
    char time[TIME_TEXT_SIZE];  /* "HH:MM" and a zero */
    int16_t rate;               /* charge per tick, 0 to 32500 */
} RateEntry;

typedef struct ClassMapEntry {
    int16_t group;                    /* channel group, 1 to 16 */
    char orig_class[CLASS_TEXT_SIZE]; /* class the user logs on with */
    char dest_class[CLASS_TEXT_SIZE]; /* class the user is moved to */
} ClassMapEntry;

typedef struct ClassSurcharge {
    char class_name[CLASS_TEXT_SIZE]; /* the user class */
    int16_t surcharge;                /* added to the rate at every tick */
    int16_t group_mask;               /* bit k: refused on channel group k + 1 */
} ClassSurcharge;

#pragma pack(pop)

static_assert(sizeof(RateEntry) == 12, "RateEntry is 12 bytes");
static_assert(offsetof(RateEntry, group) == 0, "RateEntry.group at 0");
static_assert(offsetof(RateEntry, day) == 2, "RateEntry.day at 2");
static_assert(offsetof(RateEntry, time) == 4, "RateEntry.time at 4");
static_assert(offsetof(RateEntry, rate) == 10, "RateEntry.rate at 10");
static_assert(sizeof(ClassMapEntry) == 34, "ClassMapEntry is 34 bytes");
static_assert(offsetof(ClassMapEntry, group) == 0, "ClassMapEntry.group at 0");
static_assert(offsetof(ClassMapEntry, orig_class) == 2, "ClassMapEntry.orig_class at 2");
static_assert(offsetof(ClassMapEntry, dest_class) == 18, "ClassMapEntry.dest_class at 18");
static_assert(sizeof(ClassSurcharge) == 20, "ClassSurcharge is 20 bytes");
static_assert(offsetof(ClassSurcharge, class_name) == 0, "ClassSurcharge.class_name at 0");
static_assert(offsetof(ClassSurcharge, surcharge) == 16, "ClassSurcharge.surcharge at 16");
static_assert(offsetof(ClassSurcharge, group_mask) == 18, "ClassSurcharge.group_mask at 18");

/* Record file names and lengths. */
#define RATE_FILE_NAME "VELKOATE.DAT"
#define CLASS_MAP_FILE_NAME "VELKOCLS.DAT"
#define SURCHARGE_FILE_NAME "VELKOCS.DAT"

/* Key numbers. */
enum {
    RATE_KEY_RATE = 3,          /* VELKOATE.DAT: rate */
    RATE_KEY_GROUP_DAY_TIME = 5,/* VELKOATE.DAT: group, day, time */
    CLASS_MAP_KEY_GROUP = 0,    /* VELKOCLS.DAT: group */
    CLASS_MAP_KEY_GROUP_ORIG = 1,/* VELKOCLS.DAT: group, orig_class */
    SURCHARGE_KEY_CLASS = 0,    /* VELKOCS.DAT: class_name */
    HOST_CLASS_KEY_NAME = 0     /* the host's class file: class name */
};

#endif
