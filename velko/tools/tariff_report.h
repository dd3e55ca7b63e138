/*
 * tariff_report.h - the module's tariff routine for the host's tools
 * (host_module_tools.h): what a line of one channel group costs a caller of one
 * class through the week ahead, by the rules the logon and the tick follow.
 *
 *   - The class charged: a caller of CLASS on a group other than 0 is moved
 *     by the first stored class map entry of (group, CLASS) when the class it
 *     names exists (set_user_class refuses any other); else CLASS stays.
 *   - Barred: the class charged has a record in VELKOCS.DAT (the first
 *     stored) whose group mask holds the group (groups 1 .. 16).
 *   - The surcharge: that of the class charged in class_table, as the tick
 *     takes it.
 *   - The rates: the rate plan of the group from the host's day and minute
 *     now, as a caller's price plan has it (build_rate_plan): the rate in
 *     force (current_rates, which right after start-up is the start-up
 *     resolution at the host's moment, or the change due at this minute),
 *     then each change through the week ahead, date by date on the weekday
 *     the host answers for it, so a holiday has that weekday's changes; of
 *     two entries at one minute the first stored counts. Steps are moments
 *     of the week ahead: days after today and the minute of the day.
 *   - Per minute: four ticks of 15 seconds at rate + surcharge. Option 4,
 *     which only the logon notice adds, is not charged and not counted.
 * A week with more changes than a report (and a price plan) holds ends in a
 * step of TARIFF_UNKNOWN.
 */
#ifndef VELKO_TOOLS_TARIFF_REPORT_H
#define VELKO_TOOLS_TARIFF_REPORT_H

#include <stdint.h>

#include "bbs/host_module_tools.h"

/* The class a caller of CLASS_NAME is charged as on GROUP, into CHARGED
 * (CLASS_TEXT_SIZE bytes, cleared first), by the class map as above. */
void charged_class(int16_t group, const char *class_name, char *charged);

/* 1 when the first stored surcharge record of CLASS_NAME bars it on GROUP
 * (1 .. 16); 0 otherwise. */
int16_t barred_on(int16_t group, const char *class_name);

/* Fills HEAD and STEPS (CAPACITY entries, 2 .. TARIFF_MAX_STEPS; cleared first) with the
 * tariff of GROUP for CLASS_NAME from the host's day and minute now.
 * Returns the number of steps: 1 or more; 0 when CAPACITY is out of that range. */
int16_t build_tariff(int16_t group, const char *class_name, TariffHead *head, TariffStep *steps,
                     int16_t capacity);

/* The tariff routine offered to the host: build_tariff, then report_tariff. */
void tariff_routine(int16_t group, const char *class_name);

#endif
