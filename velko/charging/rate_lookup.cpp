/* rate_lookup.cpp - start-up resolution and tick refresh of current_rates
 * (rate_lookup.h). */
#include "velko/charging/rate_lookup.h"

#include <string.h>

#include "velko/charging/missed_changes.h"
#include "velko/charging/price_plan.h"
#include "velko/core/module_data.h"
#include "velko/core/text_copy.h"

namespace {

// Mask of the low five bits of a packed time. With them cleared, two clock readings within one
// minute give the same value.
enum { SECONDS_BITS = 0x1F };

// The greatest valid time text on key 5, so a less-or-equal search from it starts at a day's last
// entry.
const char end_of_day[] = "23:59";

}  // namespace

void minute_text(uint16_t packed, char text[TIME_TEXT_SIZE]) {
    memset(text, 0, TIME_TEXT_SIZE);
    copy_text(text, TIME_TEXT_SIZE, format_time(packed), TIME_TEXT_LENGTH);
}

void resolve_rates_at_startup(void) {
    for (int16_t group = 1; group <= GROUP_COUNT; ++group) {
        current_rates[group] = 0;
        RateEntry key;
        RateEntry found;
        memset(&key, 0, sizeof key);
        memset(&found, 0, sizeof found);
        key.group = group;
        const uint16_t now = static_cast<uint16_t>(time_now() & ~SECONDS_BITS);
        minute_text(now, key.time);
        // The present minute counts as seen, because the lookups below already include an entry
        // due at it; rate_from_now then keeps the resolved rate.
        last_seen_minute[group] = week_minute(day_of_week(), now);
        // On a Tuesday (2) at 10:00 the days tried are 2, 1, 0, 6, 5, 4, 3 and 2 again. The search
        // also runs back into earlier days of the same week, so Monday's entry is found on the
        // first try; the later tries matter once the week has to wrap to Saturday.
        for (int16_t attempt = 0; attempt < STARTUP_TRIES; ++attempt) {
            int16_t day = static_cast<int16_t>(day_of_week() - attempt);
            while (day < 0) day = static_cast<int16_t>(day + DAY_COUNT);
            key.day = day;
            // The group leads the key, so a group without an earlier entry can yield the record of
            // a lower group; the comparison rejects it.
            if (get_record(&found, &key, RATE_KEY_GROUP_DAY_TIME, GET_LESS_OR_EQUAL) != 0 &&
                found.group == group) {
                current_rates[group] = found.rate;
                break;
            }
            memset(key.time, 0, sizeof key.time);
            copy_text(key.time, sizeof key.time, end_of_day, TIME_TEXT_LENGTH);
        }
    }
}

void refresh_rates(int16_t first, int16_t last) {
    if (first < 1) first = 1;
    if (last > GROUP_COUNT) last = GROUP_COUNT;
    select_record_file(rate_file);
    RateEntry key;
    memset(&key, 0, sizeof key);
    key.day = day_of_week();
    const uint16_t now = time_now();
    minute_text(now, key.time);
    const int16_t now_minute = week_minute(key.day, now);
    for (int16_t group = first; group <= last; ++group) {
        RateEntry found;
        memset(&found, 0, sizeof found);
        key.group = group;
        const int16_t before = current_rates[group];
        if (get_record(&found, &key, RATE_KEY_GROUP_DAY_TIME, GET_EQUAL) != 0) {
            current_rates[group] = found.rate;
        } else {
            catch_up_missed_change(group, last_seen_minute[group], now_minute);
        }
        /* A new rate, or minutes this group's refreshes never saw (the clock
         * jumped: the plan's next steps may not come as it said): the
         * group's callers are handed their plan from now. */
        const int16_t last = last_seen_minute[group];
        // From 10079 (Saturday 23:59) to 0 is one minute forward, so no gap; from 600 to 603 is
        // three, and the group is marked even if its rate stayed.
        if (current_rates[group] != before || (last >= 0 && minutes_forward(last, now_minute) > 1))
            mark_plan_group(group);
        // Stored last, since both the catch-up and the gap test need the minute of the previous
        // refresh.
        last_seen_minute[group] = now_minute;
    }
}
