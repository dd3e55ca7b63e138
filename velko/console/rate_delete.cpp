/* rate_delete.cpp - deleting a rate schedule (rate_delete.h). */
#include "velko/console/rate_delete.h"

#include "velko/charging/schedule_change.h"
#include "velko/charging/schedule_removal.h"
#include "velko/console/menus.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

void delete_rate_schedule(int16_t rate) {
    select_record_file(rate_file);
    delete_rate_entries(rate);
    // Comes after the removal, so that rates resolved again no longer count the deleted schedule.
    follow_schedule_change();
    print_message(MSG_DELETED, static_cast<int>(rate));
    // The menu itself is not printed again, yet the next reply is taken as a rate menu command.
    current_user->substate = SUBSTATE_RATE_MENU;
}
