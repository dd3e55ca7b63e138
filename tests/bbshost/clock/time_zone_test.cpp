// time_zone_test.cpp - the host clock in real zones of the system's time zone
// database: local times across both changes of the offset, the answers
// around a skipped and a repeated hour, start moments inside them, and zone
// names the database does not have.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/clock/time_zone.h"

namespace bbshost {
namespace {

int64_t utc(const char *moment) { return civil_seconds(*parse_moment(moment)); }

TEST(TimeZone, LocalTimesAcrossBothChangesOfRealZones) {
    struct Case {
        const char *zone;
        const char *utc;
        const char *local;
        int64_t offset;
    } cases[] = {
        {"Europe/Berlin", "2026-03-29 00:59:59", "2026-03-29 01:59:59", 3600},
        {"Europe/Berlin", "2026-03-29 01:00:00", "2026-03-29 03:00:00", 7200},
        {"Europe/Berlin", "2026-10-25 00:59:59", "2026-10-25 02:59:59", 7200},
        {"Europe/Berlin", "2026-10-25 01:00:00", "2026-10-25 02:00:00", 3600},
        {"America/New_York", "2026-03-08 06:59:59", "2026-03-08 01:59:59", -5 * 3600},
        {"America/New_York", "2026-03-08 07:00:00", "2026-03-08 03:00:00", -4 * 3600},
        {"America/New_York", "2026-11-01 06:00:00", "2026-11-01 01:00:00", -5 * 3600},
        {"UTC", "2026-03-29 01:00:00", "2026-03-29 01:00:00", 0},
    };
    for (const Case &c : cases) {
        const TimeZone zone(c.zone);
        EXPECT_EQ(format_moment(zone.local_time(utc(c.utc))), c.local) << c.zone << " " << c.utc;
        EXPECT_EQ(zone.offset_at(utc(c.utc)), c.offset) << c.zone << " " << c.utc;
    }
}

TEST(TimeZone, TheRepeatedHourIsAnsweredOnceAndTheTimeNeverRunsBack) {
    struct Case {
        const char *zone;
        const char *utc;
        const char *answered;
    } cases[] = {
        {"Europe/Berlin", "2026-10-25 00:59:59", "2026-10-25 02:59:59"},  // first run, last second
        {"Europe/Berlin", "2026-10-25 01:00:00", "2026-10-25 02:59:59"},  // second run: stands still
        {"Europe/Berlin", "2026-10-25 01:30:00", "2026-10-25 02:59:59"},
        {"Europe/Berlin", "2026-10-25 01:59:59", "2026-10-25 02:59:59"},
        {"Europe/Berlin", "2026-10-25 02:00:00", "2026-10-25 03:00:00"},  // moves on again
        {"Europe/Berlin", "2026-10-26 01:30:00", "2026-10-26 02:30:00"},  // the day after: plain
        {"America/New_York", "2026-11-01 06:30:00", "2026-11-01 01:59:59"},
        {"America/New_York", "2026-11-01 07:00:00", "2026-11-01 02:00:00"},
        // The skipped hour: answered as the zone has it, 03:00 right after 01:59:59.
        {"Europe/Berlin", "2026-03-29 00:59:59", "2026-03-29 01:59:59"},
        {"Europe/Berlin", "2026-03-29 01:00:00", "2026-03-29 03:00:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_moment(TimeZone(c.zone).answered_time(utc(c.utc))), c.answered) << c.zone << " " << c.utc;

    // Every 15 s through the night of the change: the answered minutes never
    // go back, and each minute of the repeated hour comes in one run only.
    const TimeZone berlin("Europe/Berlin");
    std::vector<std::string> minutes;
    for (int64_t t = utc("2026-10-24 23:00:00"); t < utc("2026-10-25 03:00:00"); t += 15) {
        const std::string minute = format_moment(berlin.answered_time(t)).substr(0, 16);
        ASSERT_TRUE(minutes.empty() || minutes.back() <= minute) << minutes.back() << " then " << minute;
        if (minutes.empty() || minutes.back() != minute) minutes.push_back(minute);
    }
    EXPECT_EQ(minutes.size(), 3u * 60u) << "four real hours, 01:00 to 03:59 of the zone, the repeated hour once";
    EXPECT_EQ(minutes.front(), "2026-10-25 01:00");
    EXPECT_EQ(minutes.back(), "2026-10-25 03:59");
}

TEST(TimeZone, StartMomentsInsideTheGapAndTheRepeatedHour) {
    const TimeZone berlin("Europe/Berlin");
    EXPECT_EQ(berlin.utc_of(*parse_moment("2026-03-29 01:59:00")), utc("2026-03-29 00:59:00"));
    EXPECT_EQ(berlin.utc_of(*parse_moment("2026-03-29 02:30:00")), utc("2026-03-29 01:30:00"))
        << "a moment in the gap is that far after it: 03:30";
    EXPECT_EQ(format_moment(berlin.local_time(berlin.utc_of(*parse_moment("2026-03-29 02:30:00")))),
              "2026-03-29 03:30:00");
    EXPECT_EQ(berlin.utc_of(*parse_moment("2026-10-25 02:30:00")), utc("2026-10-25 00:30:00")) << "the first run";
    EXPECT_EQ(berlin.utc_of(*parse_moment("2026-07-01 12:00:00")), utc("2026-07-01 10:00:00"));
}

TEST(TimeZone, NamesTheDatabaseDoesNotHaveAreRefused) {
    for (const char *name : {"Europe/Nowhere", "../../etc/passwd", "/etc/localtime", "Europe/", "Eu rope", "zone.tab"}) {
        try {
            TimeZone zone(name);
            ADD_FAILURE() << name << " was taken";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(TimeZone().description(), "the machine's time zone");
    EXPECT_EQ(TimeZone("UTC").description(), "UTC");
}

// The manual host clock in Berlin, driven across both changes: the time of
// day follows the zone, host time (the timers) counts real seconds only.
TEST(ZonedClock, ManualClockCrossesBothChangesInRealSeconds) {
    struct Case {
        const char *start;
        int64_t seconds;
        const char *expected;
    } cases[] = {
        {"2026-03-29 01:59:00", 59, "2026-03-29 01:59:59"},
        {"2026-03-29 01:59:00", 60, "2026-03-29 03:00:00"},
        {"2026-03-29 01:00:00", 2 * 3600, "2026-03-29 04:00:00"},
        {"2026-10-25 02:30:00", 29 * 60, "2026-10-25 02:59:00"},
        {"2026-10-25 02:30:00", 30 * 60, "2026-10-25 02:59:59"},
        {"2026-10-25 02:30:00", 90 * 60 - 1, "2026-10-25 02:59:59"},
        {"2026-10-25 02:30:00", 90 * 60, "2026-10-25 03:00:00"},
    };
    for (const Case &c : cases) {
        HostClock clock;
        clock.set_zone(TimeZone("Europe/Berlin"));
        clock.use_manual(*parse_moment(c.start));
        clock.advance(c.seconds * 1000);
        EXPECT_EQ(format_moment(clock.time_of_day()), c.expected) << c.start << " + " << c.seconds << " s";
        EXPECT_EQ(clock.now(), c.seconds * 1000);
    }
}

// The settable clock, sped up, over the spring gap: it runs in real seconds
// of the zone, so ten host seconds after 01:59:55 it is 03:00:05.
TEST(ZonedClock, SettableClockRunsOverTheGap) {
    HostClock clock;
    clock.set_zone(TimeZone("Europe/Berlin"));
    clock.use_settable(*parse_moment("2026-03-29 01:59:55"), 1000.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clock.now() < 10'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(clock.now(), 10'000);
    const CivilTime t = clock.time_of_day();
    EXPECT_EQ(t.hour, 3) << format_moment(t) << ": never in the skipped hour";
    EXPECT_GE(t.minute * 60 + t.second, 5) << format_moment(t);
}

TEST(ZonedClock, ChangingTheZoneKeepsTheLocalStart) {
    HostClock clock;
    clock.use_manual(*parse_moment("2026-03-29 01:30:00"));
    clock.set_zone(TimeZone("Europe/Berlin"));
    EXPECT_EQ(format_moment(clock.time_of_day()), "2026-03-29 01:30:00");
    clock.advance(30 * 60 * 1000);
    EXPECT_EQ(format_moment(clock.time_of_day()), "2026-03-29 03:00:00");
    EXPECT_EQ(clock.zone_name(), "Europe/Berlin");
}

}  // namespace
}  // namespace bbshost
