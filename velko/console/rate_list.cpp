/* rate_list.cpp - listing the distinct rates (rate_list.h). */
#include "velko/console/rate_list.h"

#include <string.h>

#include "velko/console/menus.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

void list_rates(void) {
    print_message(MSG_SEPARATOR);
    print_message(MSG_LIST_HEAD);
    select_record_file(rate_file);
    RateEntry entry;
    memset(&entry, 0, sizeof entry);
    int16_t key = 0;
    int16_t found = get_record(&entry, &key, RATE_KEY_RATE, GET_GREATER_OR_EQUAL);
    while (found != 0) {
        print_message(MSG_LIST_RATE, static_cast<int>(entry.rate));
        /* The key is the rate field of the buffer itself: read before written. */
        found = get_record(&entry, &entry.rate, RATE_KEY_RATE, GET_GREATER);
    }
    print_message(MSG_LIST_END);
    current_user->substate = SUBSTATE_RATE_MENU;
}
