/* schedule_change.cpp - resolving the rates in force again after a
 * schedule change (schedule_change.h). */
#include "velko/charging/schedule_change.h"

#include <string.h>

#include "velko/charging/price_plan.h"
#include "velko/charging/rate_lookup.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

int16_t follow_schedule_change(void) {
    int16_t resolved = 0;
    if (rates_follow_changes != 0) {
        select_message_file(velko_message_file);
        select_record_file(rate_file);
        int16_t before[GROUP_COUNT + 1];
        // The copy must precede the resolution, which resets each group's rate to 0 before looking
        // it up and so destroys the values compared below.
        memcpy(before, current_rates, sizeof before);
        resolve_rates_at_startup();
        for (int16_t group = 1; group <= GROUP_COUNT; ++group) {
            if (current_rates[group] != before[group]) mark_plan_group(group);
        }
        print_message(MSG_RATES_RESOLVED);
        resolved = 1;
    }
    // Runs after the resolution so that plans start from the new rates, and outside the condition
    // so that marks made during the deletion are still handled and cleared.
    announce_marked_price_plans();
    return resolved;
}
