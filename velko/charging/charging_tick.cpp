/* charging_tick.cpp - the charging tick (charging_tick.h).
 *
 * The walk writes scan_channel, scan_user and scan_account as it goes, so
 * that they describe the channel being processed whenever a host operation
 * is called, and scan_channel equals channel_count when it ends. */
#include "velko/charging/charging_tick.h"

#include <string.h>

#include "velko/charging/price_plan.h"
#include "velko/charging/rate_lookup.h"
#include "velko/core/module_data.h"

const TickRange tick_ranges[3] = {
    {1, 1, 5},
    {2, 6, 10},
    {3, 11, GROUP_COUNT},
};

namespace {

void advance_phase_and_refresh(void) {
    tick_phase = static_cast<int16_t>(tick_phase + 1);
    if (tick_phase > 3) tick_phase = 1;
    for (const TickRange &range : tick_ranges) {
        if (range.phase == tick_phase) refresh_rates(range.first_group, range.last_group);
    }
}

/* CHARGE_POST_PAID when the host knows the class of the user on CHANNEL and
 * its class record has the post-paid flag; CHARGE_PREPAID otherwise. */
int16_t class_flag_of(int16_t channel) {
    const AccountRecord *account = account_of_channel(channel);
    if (account == nullptr) return CHARGE_PREPAID;
    const HostClassRecord *host_class = find_class(account->class_name);
    if (host_class == nullptr) return CHARGE_PREPAID;
    return (host_class->flags & CLASS_FLAG_POST_PAID) != 0 ? CHARGE_POST_PAID : CHARGE_PREPAID;
}

}  // namespace

int16_t class_surcharge(const char *class_name) {
    for (const ClassSurcharge &entry : class_table) {
        if (strncmp(entry.class_name, class_name, CLASS_TEXT_SIZE) == 0) return entry.surcharge;
    }
    return 0;
}

int16_t rate_in_force(int16_t group) {
    if (group < 0 || group > GROUP_COUNT) return 0;
    return current_rates[group];
}

void charging_tick(void) {
    advance_phase_and_refresh();
    announce_marked_price_plans();
    for (scan_channel = 0; scan_channel < channel_count; ++scan_channel) {
        scan_user = &session_table[scan_channel];
        scan_account = account_of_channel(scan_channel);
        int16_t surcharge = scan_account != nullptr ? class_surcharge(scan_account->class_name) : 0;
        int16_t status = scan_user->status;
        if (status < SESSION_FIRST_LOGGED_ON || status > SESSION_LAST_LOGGED_ON) continue;
        int16_t flag = CHARGE_PREPAID;
        if (class_flag_option != 0) flag = class_flag_of(scan_channel);
        int32_t amount = static_cast<int32_t>(rate_in_force(channel_groups[scan_channel])) +
                         static_cast<int32_t>(surcharge);
        charge_channel(scan_channel, amount, flag, CHARGE_TIME);
    }
    schedule_call(TICK_SECONDS, charging_tick);
}
