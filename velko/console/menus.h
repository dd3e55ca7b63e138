/*
 * menus.h - the console's menus and number prompts: what each shows and the
 * sub-state it leaves the user in.
 *
 *   sub-state  meaning
 *   0          entering the module, nothing shown yet (set by the host)
 *   11         main menu shown, waiting for C, R or X
 *   13         rate menu shown, waiting for A, D, E, L, P, R, S or X
 *   19         waiting for the rate whose schedule is to be edited
 *   20         waiting for the rate whose schedule is to be deleted
 *   24         waiting for the channel group whose class map is to be edited
 */
#ifndef VELKO_CONSOLE_MENUS_H
#define VELKO_CONSOLE_MENUS_H

#include <stdint.h>

enum {
    SUBSTATE_ENTRY = 0,
    SUBSTATE_MAIN_MENU = 11,
    SUBSTATE_RATE_MENU = 13,
    SUBSTATE_EDIT_PROMPT = 19,
    SUBSTATE_DELETE_PROMPT = 20,
    SUBSTATE_GROUP_PROMPT = 24
};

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
