/* schedule_change.cpp - resolving the rates in force again after a
 * schedule change (schedule_change.h). */
#include "velko/charging/schedule_change.h"

#include "velko/charging/rate_lookup.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

int16_t follow_schedule_change(void) {
    if (rates_follow_changes == 0) return 0;
    select_message_file(velko_message_file);
    select_record_file(rate_file);
    resolve_rates_at_startup();
    print_message(MSG_RATES_RESOLVED);
    return 1;
}
