/*
 * logon.h - the logon routine (slot 0 of the module record): class remap by
 * channel group, class bar, and the per-minute rate notice.
 *
 * Two phases, kept in the user's sub-state:
 *
 *   sub-state  condition                                      done              after  result
 *   0          VELKOCLS.DAT maps (group, class), group not 0  set_user_class    1      1
 *   0          no remap; class in VELKOCS.DAT or rate >= 1    event 3           1      1
 *   0          no remap; no class record and rate < 1         nothing           0      0
 *   1          class record's group_mask has the group's bit  turn_away_user 26 1      0
 *   1          not barred; rate or surcharge >= 1; option 3   message 25, flush,
 *                                                             event 3           1      0
 *   1          not barred; otherwise                          nothing           1      0
 *   other      -                                              nothing           same   0
 *
 * A channel group outside 0..16 has no rate in force (0) and no bar bit.
 *
 * The class record of VELKOCS.DAT decides phase 1 and the bar; the surcharge
 * of the notice's figure and of the price plan is the one the tick charges
 * (class_surcharge, from class_table), so that a caller is told what he is
 * charged: a class with a record past the table's 15 entries is told, and
 * charged, the rate alone.
 *
 * With option 31 yes, every logon that ends with 0 and does not turn the user
 * away (the rows "nothing" of sub-state 0 and both "not barred" rows) also
 * hands the host the line's price plan (price_plan.h), after the notice when
 * there is one; with option 31 no, the routine calls nothing more.
 */
#ifndef VELKO_CHARGING_LOGON_H
#define VELKO_CHARGING_LOGON_H

#include <stdint.h>

/* Returns 1 when phase 0 set the sub-state to 1 and wants to be entered again
 * for this user; 0 when nothing (more) is to be done at this logon. */
int16_t logon_routine(void);

/* The per-minute figure 4 * RATE + 4 * SURCHARGE + OFFSET, formatted with
 * "%5.0f", into TEXT of SIZE bytes. */
void format_minute_figure(int16_t rate, int16_t surcharge, int16_t offset, char *text,
                          int size);

#endif
