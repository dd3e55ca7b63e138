/*
 * menu_commands.h - the single-letter commands of the main menu and the rate
 * menu. Each returns 1 when the user stays in the module, 0 when the user
 * leaves it ('X').
 */
#ifndef VELKO_CONSOLE_MENU_COMMANDS_H
#define VELKO_CONSOLE_MENU_COMMANDS_H

#include <stdint.h>

/* Main menu: C group prompt, R rate menu, X leave; anything else shows the
 * main menu again. CHARACTER is compared as an unsigned character. */
int16_t main_menu_command(int16_t character);

/* Rate menu: A add schedule, D delete prompt, E edit prompt, L list, P main
 * menu, R class form, S rates in force, X leave; anything else shows the rate
 * menu again. */
int16_t rate_menu_command(int16_t character);

#endif
