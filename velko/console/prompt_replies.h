/*
 * prompt_replies.h - the replies to the three number prompts. The character
 * is that of the word after the number, if any; it is tested for 'P' and 'X'
 * before the number is. Each returns 1 when the user stays in the module, 0
 * when the user leaves it ('X').
 */
#ifndef VELKO_CONSOLE_PROMPT_REPLIES_H
#define VELKO_CONSOLE_PROMPT_REPLIES_H

#include <stdint.h>

/* Sub-state 19: P rate menu, X leave, 0..32500 open the rate form in edit
 * mode for that rate, otherwise the prompt again. */
int16_t edit_rate_reply(int16_t character, int16_t number);

/* Sub-state 20: P rate menu, X leave, 0..32500 delete that rate's schedule,
 * otherwise the prompt again. */
int16_t delete_rate_reply(int16_t character, int16_t number);

/* Sub-state 24: P main menu, X leave, 1..16 open that group's form, otherwise
 * the prompt again. */
int16_t group_reply(int16_t character, int16_t number);

#endif
