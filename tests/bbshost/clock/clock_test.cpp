// clock_test.cpp - the host clock: the packed-time services, the start moment
// text, the manual and settable modes, and the time of day apart from timers.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "bbshost/clock/host_clock.h"
#include "bbs/host_session.h"
#include "bbshost/core/host_context.h"

namespace bbshost {
namespace {

// Checks the text and number conversions first as plain functions, then whole clocks by driving
// them and reading them back. packed works out the expected 16-bit times: hour from bit 11, minute
// from bit 5, two-second steps below, so 07:05:00 is 7 * 2048 + 5 * 32 = 14496. The manual-mode
// tests share a fixture and go through host_clock(), while the settable and wall tests each own a
// HostClock.
constexpr int packed(int h, int m, int s) { return h << 11 | m << 5 | s / 2; }

TEST(ParseTime, TableOfTexts) {
    struct Case {
        const char *text;
        // From 16:00 on the top bit is set and the result is negative: 23:59 packs to 48992, which
        // is -16544 as int16_t. No real time gives -1, as its bits would mean minute 63.
        int expected;  // as the 16-bit result, -1 for "no time"
    } cases[] = {
        {"00:00:00", 0},
        {"00:00", 0},
        {"23:59", static_cast<int16_t>(packed(23, 59, 0))},
        {"12:30:45", packed(12, 30, 44)},
        {"23:59:59", static_cast<int16_t>(packed(23, 59, 58))},
        {"07:05", packed(7, 5, 0)},
        {"24:00", -1},
        {"7:30", -1},
        {"12:60", -1},
        {"12:30:60", -1},
        {"", -1},
        {"12:30x", -1},
        {"12:30:4", -1},
        {"12-30", -1},
        {"12:30:45 ", -1},
        {" 12:30", -1},
        {"+1:30", -1},
        {"1a:30", -1},
        {"12:30:45:00", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(parse_time(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(parse_time(nullptr), -1);
}

TEST(FormatTime, RoundTripsWithParseTime) {
    // The text handed out is kept with the host's clock.
    const ScopedHostContext context;
    // Even seconds only, since an odd one comes back one lower. The cast undoes the sign
    // parse_time gives to times from 16:00 on.
    for (const char *text : {"00:00:00", "09:05:02", "16:00:00", "23:59:58"})
        EXPECT_STREQ(format_time(static_cast<uint16_t>(parse_time(text))), text);
    EXPECT_STREQ(format_time(packed(12, 30, 45)), "12:30:44");  // two-second resolution
}

TEST(Moment, ParsesOnlyRealMoments) {
    struct Case {
        const char *text;
        bool valid;
        int weekday;
    } cases[] = {
        {"2024-03-02 10:00:00", true, 6},  // a Saturday
        {"2024-03-03 00:00:00", true, 0},  // Sunday
        {"2024-02-29 23:59:59", true, 4},
        {"2023-02-29 12:00:00", false, 0},
        {"2024-13-01 12:00:00", false, 0},
        {"2024-01-01 24:00:00", false, 0},
        {"2024-01-01 12:00", false, 0},
        {"2024-01-01T12:00:00", false, 0},
        {"1969-12-31 23:59:59", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        auto m = parse_moment(c.text);
        ASSERT_EQ(m.has_value(), c.valid) << c.text;
        if (m) {
            EXPECT_EQ(m->weekday, c.weekday) << c.text;
            EXPECT_EQ(format_moment(*m), c.text);
        }
    }
}

TEST(Moment, AddSecondsCrossesDaysMonthsAndYears) {
    const CivilTime start = *parse_moment("2023-12-31 23:59:50");
    EXPECT_EQ(format_moment(add_seconds(start, 15)), "2024-01-01 00:00:05");
    EXPECT_EQ(add_seconds(start, 15).weekday, 1);  // Monday
    EXPECT_EQ(format_moment(add_seconds(start, -86400)), "2023-12-30 23:59:50");
    EXPECT_EQ(format_moment(add_seconds(start, 7 * 86400)), "2024-01-07 23:59:50");
}

class ManualClock : public ::testing::Test {
protected:
    // The clock is the one of this context.
    ScopedHostContext context_;
    // Ten seconds before midnight on a Saturday, so a short advance changes both the date and the
    // weekday.
    void SetUp() override { host_clock().use_manual(*parse_moment("2024-03-02 23:59:50")); }
    void TearDown() override { host_clock().use_wall(); }
};

TEST_F(ManualClock, TimeOfDayFollowsAdvance) {
    EXPECT_EQ(time_now(), static_cast<uint16_t>(packed(23, 59, 50)));
    EXPECT_EQ(day_of_week(), 6);
    host_clock().advance(15000);
    // 23:59:50 plus 15 s is 00:00:05, which the two-second packing holds as 00:00:04.
    EXPECT_EQ(time_now(), packed(0, 0, 4));
    EXPECT_EQ(day_of_week(), 0);
    EXPECT_EQ(host_clock().now(), 15000);
}

TEST_F(ManualClock, StepOfTheTimeOfDayLeavesHostTime) {
    host_clock().step_time_of_day(-3600);
    EXPECT_EQ(time_now(), static_cast<uint16_t>(packed(22, 59, 50)));
    EXPECT_EQ(host_clock().now(), 0);
    // -1 stands for no real wait: sleeping does not bring a manual clock closer to host time 1000.
    EXPECT_EQ(host_clock().real_wait_until(1000), -1);
}

TEST_F(ManualClock, RefusesNegativeAdvance) {
    EXPECT_THROW(host_clock().advance(-1), std::invalid_argument);
}

TEST(SettableClock, RunsFasterThanRealTime) {
    HostClock clock;
    clock.use_settable(*parse_moment("2024-03-04 08:00:00"), 1000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // 30 real ms are at least 30 host seconds.
    EXPECT_GE(clock.now(), 30000);
    const CivilTime t = clock.time_of_day();
    // Holds while less than 3.6 real seconds have passed, the length of a host hour at this speed.
    EXPECT_EQ(t.hour, 8);
    EXPECT_GE(t.minute * 60 + t.second, 30);
    // 10000 host ms at speed 1000 are 10 real ms; time passing between the two calls only shortens
    // the wait.
    EXPECT_LE(clock.real_wait_until(clock.now() + 10000), 10);
    EXPECT_THROW(clock.use_settable(t, 0.5), std::invalid_argument);
    // The refused speed above has not put the clock into manual mode, so advance is still an
    // error.
    EXPECT_THROW(clock.advance(1), std::logic_error);
}

TEST(WallClock, TimeOfDayIsLocalTime) {
    HostClock clock;
    clock.use_wall();
    // Read just before the clock and compared to the minute, as the two readings are moments
    // apart.
    const std::time_t before = std::time(nullptr);
    const CivilTime t = clock.time_of_day();
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(t.weekday, local.tm_wday);
    EXPECT_EQ(t.hour * 60 + t.minute, local.tm_hour * 60 + local.tm_min) << "unless a minute turned over";
}

}  // namespace
}  // namespace bbshost
