// moment_test.cpp - holidays in the day of the week the clock answers, today
// and on the dates ahead, and the one moment a hold keeps while the clock
// moves on at every reading.
#include <gtest/gtest.h>

#include "bbs/host_session.h"
#include "bbshost/clock/holiday_calendar.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/clock/time_zone.h"
#include "bbshost/core/host_context.h"

namespace bbshost {
namespace {

TEST(Holidays, WeekdayNamesAndDates) {
    EXPECT_EQ(weekday_of_name("SUN"), 0);
    EXPECT_EQ(weekday_of_name("sat"), 6);
    EXPECT_EQ(weekday_of_name("Wed"), 3);
    for (const char *bad : {"", "SU", "SUNDAY", "XYZ", "0"}) EXPECT_FALSE(weekday_of_name(bad)) << bad;
    EXPECT_EQ(weekday_name(5), "FRI");
    EXPECT_TRUE(is_calendar_date("2026-12-25"));
    EXPECT_TRUE(is_calendar_date("2028-02-29"));
    for (const char *bad : {"2026-02-29", "2026-13-01", "2026-12-25 ", "26-12-25", "2026/12/25", ""})
        EXPECT_FALSE(is_calendar_date(bad)) << bad;
}

TEST(Holidays, TheCalendarAnswersItsDatesOnly) {
    HolidayCalendar calendar;
    calendar.set({{"2026-12-26", 0}, {"2026-12-25", 0}, {"2027-01-01", 6}, {"2026-12-25", 6}});
    EXPECT_EQ(calendar.answered_weekday("2026-12-25"), 6) << "a date given twice keeps its last entry";
    EXPECT_EQ(calendar.answered_weekday("2026-12-26"), 0);
    EXPECT_EQ(calendar.answered_weekday("2027-01-01"), 6);
    EXPECT_FALSE(calendar.answered_weekday("2026-12-24"));
    EXPECT_EQ(calendar.holidays().size(), 3u);
}

class HolidayClock : public ::testing::Test {
protected:
    // The clock is this context's, gone with the test.
    ScopedHostContext context_;
    void SetUp() override {
        host_clock().use_manual(*parse_moment("2026-12-24 23:59:50"));  // a Thursday
        host_clock().set_holidays({{"2026-12-25", 0}});
    }
};

TEST_F(HolidayClock, TheHolidayAnswersItsWeekdayAndTheDateStaysTrue) {
    EXPECT_EQ(day_of_week(), 4);
    host_clock().advance(10'000);
    EXPECT_EQ(day_of_week(), 0) << "Christmas Day answers Sunday";
    EXPECT_EQ(host_clock().moment().local.weekday, 5) << "it is a Friday";
    EXPECT_EQ(format_moment(host_clock().time_of_day()), "2026-12-25 00:00:00");
    host_clock().advance(86'400'000);
    EXPECT_EQ(day_of_week(), 6) << "the day after is the Saturday it is";
}

TEST_F(HolidayClock, TheDaysAheadAnswerTheirHolidaysToo) {
    // Thursday 2026-12-24: Christmas Day kept as a Sunday, and 2026-12-31
    // (the Thursday a week on) as a Saturday.
    host_clock().set_holidays({{"2026-12-25", 0}, {"2026-12-31", 6}});
    const int16_t expected[] = {4, 0, 6, 0, 1, 2, 3, 6};
    for (int16_t days = 0; days <= DAY_OF_WEEK_AHEAD_MAX; ++days)
        EXPECT_EQ(day_of_week_ahead(days), expected[days]) << days;
    EXPECT_EQ(day_of_week_ahead(-1), DAY_OF_WEEK_AHEAD_NONE);
    EXPECT_EQ(day_of_week_ahead(8), DAY_OF_WEEK_AHEAD_NONE);
    // Held, the days ahead count from the held moment's date.
    MomentHold hold(host_clock());
    host_clock().advance(60'000);  // past midnight
    EXPECT_EQ(day_of_week_ahead(1), 0);
}

TEST(ClockAhead, TheDaysAheadAreDatesOfTheZone) {
    // Europe/Berlin's spring change on Sunday 2024-03-31: the day has 23
    // hours, the dates still follow one another.
    const ScopedHostContext context;  // the clock is this context's alone
    host_clock().use_manual(*parse_moment("2024-03-30 23:30:00"));  // a Saturday
    host_clock().set_zone(TimeZone("Europe/Berlin"));
    const int16_t expected[] = {6, 0, 1, 2, 3, 4, 5, 6};
    for (int16_t days = 0; days <= DAY_OF_WEEK_AHEAD_MAX; ++days)
        EXPECT_EQ(day_of_week_ahead(days), expected[days]) << days;
}

TEST_F(HolidayClock, AHoldKeepsOneMomentWhileTheClockMovesOnAtEveryReading) {
    host_clock().set_seconds_per_read(60);
    const int64_t reads = host_clock().reads();
    {
        MomentHold outer(host_clock());
        const uint16_t first = time_now();
        {
            MomentHold inner(host_clock());
            EXPECT_EQ(time_now(), first);
        }
        for (int i = 0; i < 5; ++i) EXPECT_EQ(time_now(), first);
        EXPECT_EQ(day_of_week(), 4);
        EXPECT_EQ(format_moment(host_clock().time_of_day()), "2026-12-24 23:59:50");
    }
    EXPECT_EQ(host_clock().reads(), reads + 1) << "one reading for the whole hold";
    // Without a hold each reading is a new moment, a minute later.
    EXPECT_EQ(format_moment(host_clock().time_of_day()), "2026-12-25 00:00:50");
    EXPECT_EQ(day_of_week(), 0);
    EXPECT_EQ(format_moment(host_clock().time_of_day()), "2026-12-25 00:02:50");
}

}  // namespace
}  // namespace bbshost
