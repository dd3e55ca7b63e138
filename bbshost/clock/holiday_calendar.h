// holiday_calendar.h - the host's holidays: dates on which the day of the
// week the host answers is another weekday, so that a schedule for that day
// applies ("2026-12-25" as "SUN": Sunday rates on Christmas Day). Only the
// answered day changes; the date and the time of day stay true.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

struct Holiday {
    std::string date;  // "YYYY-MM-DD", a real calendar date
    int as = 0;        // the weekday answered that day, 0 Sunday .. 6 Saturday
    bool operator==(const Holiday &) const = default;
};

// "SUN" .. "SAT" (any case) as 0 .. 6; nothing for anything else.
std::optional<int> weekday_of_name(std::string_view name);
// 0 .. 6 as "SUN" .. "SAT".
std::string_view weekday_name(int weekday);
// True when DATE is "YYYY-MM-DD" with a real calendar date, years 1970 .. 9999.
bool is_calendar_date(std::string_view date);

class HolidayCalendar {
public:
    // Replaces the holidays; a date given twice keeps its last entry.
    void set(std::vector<Holiday> holidays);
    const std::vector<Holiday> &holidays() const { return holidays_; }
    // The weekday answered on DATE ("YYYY-MM-DD"), or nothing when DATE is no
    // holiday.
    std::optional<int> answered_weekday(std::string_view date) const;

private:
    std::vector<Holiday> holidays_;  // sorted by date, one per date
};

}  // namespace bbshost
