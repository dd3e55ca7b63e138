/* rate_view.cpp - the view of the rates in force (rate_view.h). */
#include "velko/console/rate_view.h"

#include "velko/console/menus.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

void show_rates_in_force(void) {
    print_message(MSG_SEPARATOR);
    print_message(MSG_VIEW_HEAD);
    // Starts at 1 because entry 0 belongs to no channel group; the array has GROUP_COUNT + 1
    // entries, so index 16 is still inside it.
    for (int group = 1; group <= GROUP_COUNT; ++group) {
        print_message(MSG_VIEW_GROUP, group, static_cast<int>(current_rates[group]));
    }
    print_message(MSG_VIEW_END);
    current_user->substate = SUBSTATE_RATE_MENU;
}
