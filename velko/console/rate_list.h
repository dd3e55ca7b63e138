/*
 * rate_list.h - the rate menu's L: the rates that have a schedule, each once,
 * in ascending order.
 */
#ifndef VELKO_CONSOLE_RATE_LIST_H
#define VELKO_CONSOLE_RATE_LIST_H

/* Messages 9 and 14, message 15 for each distinct rate of VELKOATE.DAT (key 3
 * from rate 0 with operation 9, then operation 8 past each rate found), then
 * message 16; sub-state 13. */
void list_rates(void);

#endif
