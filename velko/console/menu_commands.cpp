/* menu_commands.cpp - the menus' command tables (menu_commands.h). */
#include "velko/console/menu_commands.h"

#include <stddef.h>

#include "velko/console/menus.h"
#include "velko/console/rate_delete.h"
#include "velko/console/rate_list.h"
#include "velko/console/rate_view.h"
#include "velko/forms/class_form.h"
#include "velko/forms/rate_form.h"

namespace {

/* One command of a menu: its letter and what it does. */
typedef struct MenuCommand {
    unsigned char letter;
    // The result travels unchanged through run_command and run_pass to input_routine: 0 leaves the
    // module, any other value keeps the user in it.
    int16_t (*action)(void);
} MenuCommand;

int16_t leave_module(void) { return 0; }

// Serves both as P in the rate menu and as the main menu's answer to an unlisted letter.
int16_t main_menu_again(void) {
    show_main_menu();
    return 1;
}

int16_t add_schedule(void) {
    open_rate_form(RATE_FORM_MODE_ADD, 0);
    return 1;
}

int16_t list_schedules(void) {
    list_rates();
    return 1;
}

int16_t view_rates(void) {
    show_rates_in_force();
    return 1;
}

int16_t edit_surcharges(void) {
    open_class_form();
    return 1;
}

const MenuCommand main_menu_commands[] = {
    {'C', prompt_group},
    {'R', show_rate_menu},
    {'X', leave_module},
};

// Letters are separate for each menu: R opens the rate menu from the main menu, but the surcharge
// form from here.
const MenuCommand rate_menu_commands[] = {
    {'A', add_schedule},   {'D', prompt_delete_rate}, {'E', prompt_edit_rate},
    {'L', list_schedules}, {'P', main_menu_again},    {'R', edit_surcharges},
    {'S', view_rates},     {'X', leave_module},
};

// Count is deduced from the table, so a row can be added without adjusting a length.
template <size_t Count>
int16_t run_command(const MenuCommand (&commands)[Count], int16_t character,
                    int16_t (*otherwise)(void)) {
    // Only the low byte is compared, and exactly: 0x0152 matches 'R' (0x52), while 'r' (0x72) does
    // not.
    unsigned char letter = static_cast<unsigned char>(character & 0xFF);
    for (const MenuCommand &command : commands) {
        if (command.letter == letter) return command.action();
    }
    return otherwise();
}

}  // namespace

int16_t main_menu_command(int16_t character) {
    return run_command(main_menu_commands, character, main_menu_again);
}

int16_t rate_menu_command(int16_t character) {
    // A letter known only to the other menu, such as C, counts as unlisted here and shows the rate
    // menu again.
    return run_command(rate_menu_commands, character, show_rate_menu);
}
