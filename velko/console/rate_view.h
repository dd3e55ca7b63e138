/*
 * rate_view.h - the rate menu's S: the rate in force of each channel group.
 */
#ifndef VELKO_CONSOLE_RATE_VIEW_H
#define VELKO_CONSOLE_RATE_VIEW_H

/* Messages 9 and 21, message 22 with each group 1..16 and its entry of
 * current_rates, then message 23; sub-state 13. */
void show_rates_in_force(void);

#endif
