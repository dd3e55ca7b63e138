/*
 * rate_delete.h - the delete prompt's action: removing a whole rate schedule.
 */
#ifndef VELKO_CONSOLE_RATE_DELETE_H
#define VELKO_CONSOLE_RATE_DELETE_H

#include <stdint.h>

/* Removes every entry of VELKOATE.DAT with rate RATE (0..32500), then, with
 * option 6 yes, resolves current_rates again and prints message 27
 * (follow_schedule_change), then prints message 17 with RATE, whether or not
 * anything was removed; sub-state 13. With option 6 no current_rates is not
 * touched. */
void delete_rate_schedule(int16_t rate);

#endif
