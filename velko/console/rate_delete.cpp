/* rate_delete.cpp - deleting a rate schedule (rate_delete.h). */
#include "velko/console/rate_delete.h"

#include "velko/charging/price_plan.h"
#include "velko/charging/schedule_change.h"
#include "velko/console/menus.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"
#include "velko/core/record_deletion.h"

void delete_rate_schedule(int16_t rate) {
    mark_rate_groups(rate);
    select_record_file(rate_file);
    int16_t key = rate;
    delete_found_records(&key, RATE_KEY_RATE, GET_EQUAL);
    follow_schedule_change();
    print_message(MSG_DELETED, static_cast<int>(rate));
    current_user->substate = SUBSTATE_RATE_MENU;
}
