/*
 * data_check.h - the module's check routine for the host's tools
 * (host_module_tools.h): what in the module's data does not do what the sysop
 * may think it does, one finding a line:
 *
 *   - a channel group (1 .. 16) the host's channels serve that no rate
 *     schedule covers: its callers are charged 0 (group 0 is never charged
 *     and is not reported);
 *   - two or more schedules changing one group at one day and minute, with
 *     the rate that counts at that minute (the tick refresh's lookup) and
 *     the one a start-up after it takes (the start-up resolution's lookup),
 *     each found by making that lookup, so that a host whose lookups differ
 *     is seen to;
 *   - a class map entry naming a class the host's class file does not hold:
 *     an original class that no caller can have, or a class to move to that
 *     set_user_class refuses (the caller keeps the class);
 *   - a class on the class form (VELKOCS.DAT) more than once, and an
 *     original class on one group's map more than once: only the first
 *     stored counts;
 *   - a class of the host's class file that is turned away on every channel
 *     group the host serves (after its class maps): its callers have no
 *     line to log on to.
 */
#ifndef VELKO_TOOLS_DATA_CHECK_H
#define VELKO_TOOLS_DATA_CHECK_H

/* The check routine offered to the host: each finding through
 * report_finding, in the order above. */
void check_routine(void);

#endif
