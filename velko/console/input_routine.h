/*
 * input_routine.h - the input routine (slot 1 of the module record): console
 * access, then the menu state machine, one command word after another until
 * the line is used up. Event 3 reaches it as an empty line.
 *
 * Access needs bit 0x40 of the session flags and bit 0 of the account flags
 * byte: without the first nothing is printed, without the second message 8;
 * both flush and return 0.
 *
 * One pass: begin_commands, then by sub-state
 *   0          read one character, ignore it, show the main menu
 *   11, 13     read a character: main_menu_command / rate_menu_command
 *   19, 20, 24 read a number, then a character: edit_rate_reply /
 *              delete_rate_reply / group_reply
 *   any other  as 0: the main menu, as on entry
 * A result 0 ends the call at once: end_input, return 0, no flush. Otherwise
 * the next pass starts while command words are left; at the end the output is
 * flushed and the result is 1.
 */
#ifndef VELKO_CONSOLE_INPUT_ROUTINE_H
#define VELKO_CONSOLE_INPUT_ROUTINE_H

#include <stdint.h>

/* Returns 1 when the user stays in the module, 0 when the user leaves it
 * (access refused, or X). */
int16_t input_routine(void);

#endif
