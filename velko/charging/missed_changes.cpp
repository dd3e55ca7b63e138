/* missed_changes.cpp - catching up skipped change minutes
 * (missed_changes.h). */
#include "velko/charging/missed_changes.h"

#include <string.h>

#include "velko/core/module_data.h"
#include "velko/core/record_lookups.h"
#include "velko/core/text_copy.h"

namespace {

const char end_of_week_time[] = "23:59";

enum { SATURDAY = 6, MINUTES_PER_DAY = 24 * 60 };

/* The latest entry of GROUP at or before DAY, TIME: its week minute, its
 * rate in RATE; -1 when the group has none there. */
int16_t latest_entry_at_or_before(int16_t group, int16_t day, const char *time, int16_t *rate) {
    RateEntry found;
    if (get_rate_entry(&found, group, day, time, GET_LESS_OR_EQUAL) == 0 || found.group != group)
        return -1;
    *rate = found.rate;
    return week_minute_of_text(found.day, found.time);
}

/* The "HH:MM" text of the week minute MINUTE into TEXT of six bytes. */
void time_text_of(int16_t minute, char text[6]) {
    const int16_t of_day = static_cast<int16_t>(minute % MINUTES_PER_DAY);
    memset(text, 0, TIME_TEXT_SIZE);
    text[0] = static_cast<char>('0' + of_day / 60 / 10);
    text[1] = static_cast<char>('0' + of_day / 60 % 10);
    text[2] = ':';
    text[3] = static_cast<char>('0' + of_day % 60 / 10);
    text[4] = static_cast<char>('0' + of_day % 60 % 10);
}

}  // namespace

int16_t minutes_forward(int16_t from, int16_t to) {
    int32_t distance = static_cast<int32_t>(to) - static_cast<int32_t>(from);
    if (distance < 0) distance += WEEK_MINUTES;
    return static_cast<int16_t>(distance);
}

int16_t week_minute(int16_t day, uint16_t packed) {
    const int16_t hours = static_cast<int16_t>(packed >> 11);
    const int16_t minutes = static_cast<int16_t>((packed >> 5) & 0x3F);
    return static_cast<int16_t>(day * MINUTES_PER_DAY + hours * 60 + minutes);
}

int16_t week_minute_of_text(int16_t day, const char *text) {
    if (day < 0 || day >= DAY_COUNT) return -1;
    for (int i = 0; i < TIME_TEXT_LENGTH; ++i) {
        if (i == 2 ? text[i] != ':' : (text[i] < '0' || text[i] > '9')) return -1;
    }
    const int16_t hours = static_cast<int16_t>((text[0] - '0') * 10 + (text[1] - '0'));
    const int16_t minutes = static_cast<int16_t>((text[3] - '0') * 10 + (text[4] - '0'));
    if (hours > 23 || minutes > 59) return -1;
    return static_cast<int16_t>(day * MINUTES_PER_DAY + hours * 60 + minutes);
}

void catch_up_missed_change(int16_t group, int16_t last, int16_t now) {
    if (catch_up_option == 0 || last < 0) return;
    const int16_t jump = minutes_forward(last, now);
    if (jump <= 1 || jump > CATCH_UP_LIMIT_MINUTES) return;
    char now_text[TIME_TEXT_SIZE];
    time_text_of(now, now_text);
    int16_t rate = 0;
    int16_t entry = latest_entry_at_or_before(group, static_cast<int16_t>(now / MINUTES_PER_DAY), now_text, &rate);
    if (entry < 0 && now < last) {
        /* The jump crossed the end of the week: the skipped minutes before
         * it end on Saturday 23:59. */
        entry = latest_entry_at_or_before(group, SATURDAY, end_of_week_time, &rate);
    }
    if (entry < 0) return;
    const int16_t after_last = minutes_forward(last, entry);
    if (after_last >= 1 && after_last < jump) current_rates[group] = rate;
}
