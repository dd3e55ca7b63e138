// holiday_calendar.cpp - the holiday table of holiday_calendar.h.
#include "bbshost/clock/holiday_calendar.h"

#include <algorithm>
#include <cctype>

#include "bbshost/clock/host_clock.h"

namespace bbshost {
namespace {

// Indexed by weekday number with Sunday at 0, the numbering CivilTime::weekday uses; both name
// functions below rely on this order.
constexpr std::string_view kNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

}  // namespace

std::optional<int> weekday_of_name(std::string_view name) {
    if (name.size() != 3) return std::nullopt;
    std::string upper;
    // toupper is undefined for negative values other than EOF, so a char that may be signed goes
    // through unsigned char first.
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int day = 0; day < 7; ++day)
        if (kNames[day] == upper) return day;
    return std::nullopt;
}

std::string_view weekday_name(int weekday) { return weekday >= 0 && weekday < 7 ? kNames[weekday] : "?"; }

bool is_calendar_date(std::string_view date) {
    return date.size() == 10 && parse_moment(std::string(date) + " 00:00:00").has_value();
}

void HolidayCalendar::set(std::vector<Holiday> holidays) {
    // Last entry of a date wins: keep the first of the reversed, stable order.
    std::reverse(holidays.begin(), holidays.end());
    // Stability matters here: given 2026-12-25 as 0 and later as 6, the reversal puts the 6 first,
    // the sort leaves it first among equal dates, and unique keeps it. Text order is date order
    // because the fields are zero-padded, year first.
    std::stable_sort(holidays.begin(), holidays.end(),
                     [](const Holiday &a, const Holiday &b) { return a.date < b.date; });
    holidays.erase(std::unique(holidays.begin(), holidays.end(),
                               [](const Holiday &a, const Holiday &b) { return a.date == b.date; }),
                   holidays.end());
    holidays_ = std::move(holidays);
}

std::optional<int> HolidayCalendar::answered_weekday(std::string_view date) const {
    // The binary search needs the sorted order set() leaves. It lands on the first date not before
    // DATE, which may be a later holiday, hence the equality check.
    auto it = std::lower_bound(holidays_.begin(), holidays_.end(), date,
                               [](const Holiday &h, std::string_view d) { return h.date < d; });
    if (it == holidays_.end() || it->date != date) return std::nullopt;
    return it->as;
}

}  // namespace bbshost
