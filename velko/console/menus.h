/*
 * menus.h - the console's menus and number prompts: what each shows and the
 * sub-state (core/substates.h) it leaves the user in.
 */
#ifndef VELKO_CONSOLE_MENUS_H
#define VELKO_CONSOLE_MENUS_H

#include <stdint.h>

#include "velko/core/substates.h"

/* Messages 9, 10 (with the version text) and 11; sub-state 11. */
void show_main_menu(void);
/* Messages 9, 12 and 13; sub-state 13. Returns 1. */
int16_t show_rate_menu(void);
/* Message 18; sub-state 19. Returns 1. */
int16_t prompt_edit_rate(void);
/* Message 18; sub-state 20. Returns 1. */
int16_t prompt_delete_rate(void);
/* Message 24; sub-state 24. Returns 1. */
int16_t prompt_group(void);

#endif
