/*
 * host_module_tools.h - what a module may offer the host's tools: a tariff routine
 * that tells what a line costs through the week, and a check routine that
 * looks its data over. `bbshost rates` starts the host on the data folder
 * without a network, its clock stopped at the moment asked for, and calls
 * the tariff routine for each channel group it shows; `bbshost rates check`
 * and the start-up of `bbshost run` call the check routine and show each
 * finding as it is worded; `bbshost schedules import` calls the record check
 * routine for each record it would write.
 *
 * The routines run on the host's thread, outside any caller's session (as
 * the timer routines do): current_channel and the other current_* data mean
 * nothing then. They report through the calls below, which answer only while
 * the host is asking; a report at any other time is refused with 0.
 */
#ifndef BBS_HOST_MODULE_TOOLS_H
#define BBS_HOST_MODULE_TOOLS_H

#include <stddef.h>
#include <stdint.h>

#include "bbs/host_session.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* One step of a line's tariff: from this moment on, until the next step.
 * Moments are counted as those of a price plan (announce_price_plan): days
 * after the date the tariff was asked on, and the time of day.
 *
 * OFFSET SIZE  FIELD
 *      0    2  day         days after the date asked on, 0 (that date) .. 7
 *                          (the same weekday a week on)
 *      2    2  minute      minute of the day, 0 (00:00) .. 1439 (23:59)
 *      4    4  rate        the line's rate, in the module's own unit (as its
 *                          schedules hold it), 0 or more
 *      8    4  surcharge   what the caller's class adds to the rate, same
 *                          unit, 0 or more
 *     12    4  per_minute  credits the caller is charged per minute, 0 or
 *                          more; or TARIFF_UNKNOWN: nothing is known from
 *                          this step on (rate and surcharge are then 0)
 */
typedef struct TariffStep {
    int16_t day;
    int16_t minute;
    int32_t rate;
    int32_t surcharge;
    int32_t per_minute;
} TariffStep;

/* What a tariff is of.
 *
 * OFFSET SIZE  FIELD
 *      0    2  group       the channel group asked for
 *      2    2  status      TARIFF_CHARGED or TARIFF_BARRED
 *      4   16  class_name  the class the line charges a caller of the class
 *                          asked for: that class, or the one the module moves
 *                          it to on this group; zero-terminated
 */
typedef struct TariffHead {
    int16_t group;
    int16_t status;
    char class_name[CLASS_NAME_SIZE];
} TariffHead;

#pragma pack(pop)

enum {
    TARIFF_CHARGED = 1,       /* callers of the class are charged as the steps say */
    TARIFF_BARRED = 2,        /* callers of the class are turned away on this group */
    TARIFF_UNKNOWN = -1,      /* per_minute of a step after which nothing is known */
    TARIFF_MAX_STEPS = PRICE_PLAN_MAX_ENTRIES, /* steps one report may hold */
    TARIFF_STEP_SIZE = 16,
    TARIFF_HEAD_SIZE = 20
};

enum {
    RECORD_CHECK_FIELD_SIZE = 32,  /* check_record's FIELD: a field name and a zero */
    RECORD_CHECK_TEXT_SIZE = 128,  /* check_record's TEXT: the refusal and a zero */
    RECORD_CHECK_ACCEPT = 1,
    RECORD_CHECK_REFUSE = 0
};

/* The routines a module offers. Any may be null. */
typedef struct ModuleTools {
    /* The tariff of a line of channel group GROUP for a caller of class
     * CLASS_NAME (at most 15 characters; "" for a caller of no class the
     * module knows), from the host's day and minute now on, reported with
     * report_tariff once. The module says what it would charge had the host
     * started at this moment, and then through the week ahead. */
    void (*tariff)(int16_t group, const char *class_name);
    /* Looks the module's data over against the host's setup (its channels,
     * its classes) and reports each finding with report_finding. */
    void (*check)(void);
    /* Judges RECORD, one record of the module's record file FILE_NAME (as
     * its description declares it, record_length bytes), as the module's
     * forms judge what a sysop types: RECORD_CHECK_ACCEPT when a form could
     * have stored it; RECORD_CHECK_REFUSE with the name of the declared
     * field at fault in FIELD (RECORD_CHECK_FIELD_SIZE bytes) and the form's
     * own refusal in TEXT (RECORD_CHECK_TEXT_SIZE bytes), both cleared by the
     * host and to be zero-terminated. `bbshost schedules import` asks it of
     * every record it would write; a file the module does not know is
     * refused. */
    int16_t (*check_record)(const char *file_name, const void *record, char *field, char *text);
} ModuleTools;

/* Offers TOOLS for module MODULE (register_module's number) from its init
 * routine. The host copies the record. Returns 1, or 0 for a module number
 * that is not the module starting. */
int16_t offer_module_tools(int16_t module, const ModuleTools *tools);

/* The tariff asked for: HEAD, and COUNT steps (1 .. TARIFF_MAX_STEPS) at
 * STEPS. The first step is the moment asked for, at day 0 and the current
 * minute; each later one is a change, in the order they come, all within the
 * week ahead (before the same minute a week on), the days that are holidays
 * as the host answers them (day_of_week_ahead). After that week the host
 * takes the tariff as repeating from week to week. For TARIFF_BARRED the
 * steps are what the class would be charged if it were let on. Returns 1 when
 * taken; 0, reporting why on the console, for a report nobody asked for, a
 * second one, or one out of these bounds. */
int16_t report_tariff(const TariffHead *head, int16_t count, const TariffStep *steps);

/* One finding of the check routine: TEXT, one line of at most 300
 * characters, worded for the sysop. Returns 1 when taken, 0 when the host is
 * not asking for findings. */
int16_t report_finding(const char *text);

#ifdef __cplusplus
}

static_assert(sizeof(TariffStep) == TARIFF_STEP_SIZE, "tariff step size");
static_assert(offsetof(TariffStep, rate) == 4, "tariff step rate offset");
static_assert(offsetof(TariffStep, surcharge) == 8, "tariff step surcharge offset");
static_assert(offsetof(TariffStep, per_minute) == 12, "tariff step per-minute offset");
static_assert(sizeof(TariffHead) == TARIFF_HEAD_SIZE, "tariff head size");
static_assert(offsetof(TariffHead, class_name) == 4, "tariff head class offset");
static_assert(offsetof(ModuleTools, check) == sizeof(void (*)(void)), "module tools check slot");
static_assert(offsetof(ModuleTools, check_record) == 2 * sizeof(void (*)(void)), "module tools record check slot");
static_assert(sizeof(ModuleTools) == 3 * sizeof(void (*)(void)), "module tools size");
#endif

#endif
