/*
 * missed_changes.h - catching up change minutes that no refresh of a group
 * saw (option 7, yes/no; no keeps the plain rule that such a change waits
 * for its next week).
 *
 * A group's refreshes normally see every minute: consecutive refreshes of a
 * group fall on the same or the next minute. When the time of day jumps
 * further - the hour a spring-forward change of the clock skips, or ticks
 * held up for longer than a minute - the entries of the minutes in between
 * were never looked up. With the option on, the refresh that sees the jump
 * takes the latest entry of the group in the minutes it skipped, so a change
 * due inside the gap is in force from the first refresh after it. A jump of
 * more than a day, or back, is not caught up (a clock set back, or set on by
 * days, is not a missed minute).
 *
 * Week minutes count from Sunday 00:00 (0) to Saturday 23:59 (10079).
 */
#ifndef VELKO_CHARGING_MISSED_CHANGES_H
#define VELKO_CHARGING_MISSED_CHANGES_H

#include <stdint.h>

enum {
    WEEK_MINUTES = 7 * 24 * 60,
    CATCH_UP_LIMIT_MINUTES = 24 * 60 /* the longest jump caught up */
};

/* The week minute of DAY and the packed time PACKED (seconds ignored). */
int16_t week_minute(int16_t day, uint16_t packed);

/* Minutes from the week minute FROM forward to TO, across the end of the
 * week: 0 .. WEEK_MINUTES - 1. */
int16_t minutes_forward(int16_t from, int16_t to);

/* The week minute of DAY and the text "HH:MM"; -1 when TEXT is no time. */
int16_t week_minute_of_text(int16_t day, const char *text);

/* Called by the refresh for GROUP when no entry is due at NOW (a week
 * minute) and the group's last refresh saw the week minute LAST: when the
 * jump from LAST to NOW skipped minutes (and the option is on), the rate of
 * the group's latest entry among them becomes the group's rate. VELKOATE.DAT
 * must be current. */
void catch_up_missed_change(int16_t group, int16_t last, int16_t now);

#endif
