/* menus.cpp - menus and prompts of the console (menus.h). */
#include "velko/console/menus.h"

#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

// Each routine here prints its messages and then stores the sub-state naming the reply awaited
// next. The ones with a result return a constant 1, the "user stays" value, so a caller can pass
// it straight on.
void show_main_menu(void) {
    print_message(MSG_SEPARATOR);
    print_message(MSG_MAIN_TITLE, VELKO_VERSION_TEXT);
    print_message(MSG_MAIN_MENU);
    current_user->substate = SUBSTATE_MAIN_MENU;
}

int16_t show_rate_menu(void) {
    print_message(MSG_SEPARATOR);
    print_message(MSG_RATE_TITLE);
    print_message(MSG_RATE_MENU);
    current_user->substate = SUBSTATE_RATE_MENU;
    return 1;
}

int16_t prompt_edit_rate(void) {
    print_message(MSG_RATE_PROMPT);
    current_user->substate = SUBSTATE_EDIT_PROMPT;
    return 1;
}

int16_t prompt_delete_rate(void) {
    print_message(MSG_RATE_PROMPT);
    // The edit prompt prints the same message, so only this sub-state tells a rate to delete from
    // a rate to edit.
    current_user->substate = SUBSTATE_DELETE_PROMPT;
    return 1;
}

int16_t prompt_group(void) {
    print_message(MSG_GROUP_PROMPT);
    current_user->substate = SUBSTATE_GROUP_PROMPT;
    return 1;
}
