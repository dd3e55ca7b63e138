// rate_lookup_test.cpp - the rate in force of each channel group: resolved at
// start-up from the week's schedules, refreshed by the ticks at change
// minutes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "velko/core/module_data.h"

using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::VelkoOptions;

namespace {

// Starts a simulated host at a chosen moment with seeded schedule entries and checks what ends up
// in the global current_rates, indexed by group number. The start-up tests compare it straight
// after start_velko, which looks back across the week. The tick tests then move the clock with
// advance, where each 15-second tick refreshes one third of the groups and applies only a change
// set for the current minute. The day constants run from 0 to 6 and serve both as the day in a
// schedule entry and as the offset into the test week.
enum { SUN, MON, TUE, WED, THU, FRI, SAT };

// Moments of the week of Sunday 2024-03-03.
std::string moment(int day, const char *time) {
    // The leading zero is fixed, which works because days 0 to 6 give the dates 3 to 9; WED (3)
    // becomes 2024-03-06. A day above 6 would produce a malformed date.
    return "2024-03-0" + std::to_string(3 + day) + " " + time;
}

// When nothing in the week has come due yet, the search wraps and the latest entry of the whole
// week counts as last week's. On Saturday 10:00 with changes at Saturday 11:00 and 20:00, neither
// has passed, so the 20:00 rate of 7 is expected. One entry earlier in the week is enough to
// prevent the wrap.
TEST(StartupResolution, TakesTheLatestChangeAtOrBeforeNowAcrossTheWeek) {
    struct Case {
        const char *what;
        std::string start;
        std::vector<RateEntry> entries;
        int group;
        int rate;
    };
    const std::vector<Case> cases = {
        {"no entries", moment(WED, "10:00:00"), {}, 1, 0},
        {"earlier this week", moment(WED, "10:00:00"), {rate_entry(1, MON, "08:00", 5)}, 1, 5},
        {"later in the week: last week's change", moment(WED, "10:00:00"),
         {rate_entry(1, THU, "20:00", 7)}, 1, 7},
        {"Saturday before the only change: last Saturday's", moment(SAT, "10:00:00"),
         {rate_entry(1, SAT, "20:00", 7)}, 1, 7},
        {"Saturday after the only change", moment(SAT, "21:00:00"), {rate_entry(1, SAT, "20:00", 7)}, 1, 7},
        {"Saturday: latest of the week wins", moment(SAT, "10:00:00"),
         {rate_entry(1, SAT, "20:00", 7), rate_entry(1, SAT, "11:00", 6)}, 1, 7},
        {"Saturday: a change earlier in the week comes first", moment(SAT, "10:00:00"),
         {rate_entry(1, MON, "08:00", 3), rate_entry(1, SAT, "20:00", 7)}, 1, 3},
        {"Sunday morning: Saturday's change", moment(SUN, "06:00:00"),
         {rate_entry(1, SAT, "20:00", 4), rate_entry(1, SUN, "08:00", 9)}, 1, 4},
        {"seconds do not count, the current minute does", moment(MON, "10:00:40"),
         {rate_entry(1, MON, "09:00", 2), rate_entry(1, MON, "10:00", 3), rate_entry(1, MON, "10:01", 4)}, 1, 3},
        {"two changes today", moment(MON, "12:00:00"),
         {rate_entry(1, MON, "08:00", 5), rate_entry(1, MON, "18:00", 9)}, 1, 5},
        {"another group's entries do not count", moment(MON, "12:00:00"),
         {rate_entry(3, MON, "08:00", 5), rate_entry(5, MON, "08:00", 6)}, 4, 0},
        {"group 16", moment(TUE, "00:00:00"), {rate_entry(16, MON, "23:59", 32500)}, 16, 32500},
        {"a rate of 0 is a rate", moment(TUE, "12:00:00"),
         {rate_entry(2, MON, "08:00", 9), rate_entry(2, TUE, "08:00", 0)}, 2, 0},
    };
    // Each case gets its own host, so the rates are resolved afresh from that case's entries
    // alone.
    for (const Case &c : cases) {
        VelkoOptions options;
        options.start = c.start;
        options.seed.rates = c.entries;
        auto host = start_velko(options);
        EXPECT_EQ(current_rates[c.group], c.rate) << c.what;
        // Groups are numbered from 1 to 16, so slot 0 belongs to no group and has to stay 0.
        EXPECT_EQ(current_rates[0], 0) << c.what;
    }
}

// Every group gets its own pair of values, so a rate taken from another group would show. Group 3
// has 30 from Monday and 31 from Friday; on Wednesday 30 is in force.
TEST(StartupResolution, ResolvesEveryGroupOnItsOwn) {
    VelkoOptions options;
    options.start = moment(WED, "12:00:00");
    for (int group = 1; group <= 16; ++group) {
        options.seed.rates.push_back(rate_entry(group, MON, "08:00", group * 10));
        options.seed.rates.push_back(rate_entry(group, FRI, "08:00", group * 10 + 1));
    }
    auto host = start_velko(options);
    for (int group = 1; group <= 16; ++group) EXPECT_EQ(current_rates[group], group * 10) << group;
}

// Ticks from Monday 17:59:00 on: 17:59:15 refreshes groups 1-5, 17:59:30
// 6-10, 17:59:45 11-16, 18:00:00 1-5, 18:00:15 6-10, 18:00:30 11-16.
TEST(TickRefresh, AppliesAChangeOnlyWhenARefreshOfItsGroupFallsInItsMinute) {
    VelkoOptions options;
    options.start = moment(MON, "17:59:00");
    options.seed.rates = {
        rate_entry(1, MON, "08:00", 5),  rate_entry(1, MON, "18:00", 9),
        rate_entry(6, MON, "08:00", 5),  rate_entry(6, MON, "18:00", 11),
        rate_entry(11, MON, "08:00", 5), rate_entry(11, MON, "18:00", 12),
        rate_entry(2, TUE, "18:00", 13),  // another day at the same minute
    };
    auto host = start_velko(options);
    struct Step {
        int seconds;
        int group1, group2, group6, group11;
    };
    const Step steps[] = {
        {15, 5, 13, 5, 5},   // 17:59:15
        {15, 5, 13, 5, 5},   // 17:59:30
        {15, 5, 13, 5, 5},   // 17:59:45
        {15, 9, 13, 5, 5},   // 18:00:00 groups 1-5
        {15, 9, 13, 11, 5},  // 18:00:15 groups 6-10
        {15, 9, 13, 11, 12}, // 18:00:30 groups 11-16
    };
    // Only entry of group 2, still ahead on Monday, so start-up wraps round to it.
    EXPECT_EQ(current_rates[2], 13);  // Tuesday 18:00 of last week
    for (const Step &step : steps) {
        // The steps add up: row n is checked 15 * n seconds after 17:59:00, so the fourth row is
        // the state at 18:00:00.
        host->advance(step.seconds);
        EXPECT_EQ(current_rates[1], step.group1);
        EXPECT_EQ(current_rates[2], step.group2);
        EXPECT_EQ(current_rates[6], step.group6);
        EXPECT_EQ(current_rates[11], step.group11);
    }
}

// Start-up and ticks treat a passed change differently. The entries are inserted after start-up
// has resolved group 1 to 5, so only ticks can bring them in, and a tick matches the current
// minute instead of looking back.
TEST(TickRefresh, APassedChangeWaitsAndAComingOneTakesEffectAtItsMinute) {
    VelkoOptions options;
    options.start = moment(MON, "12:00:00");
    options.seed.rates = {rate_entry(1, MON, "08:00", 5)};
    auto host = start_velko(options);
    // Saved now: one change for a minute that has passed today, one to come.
    velko_test::insert_rates({rate_entry(1, MON, "11:00", 8), rate_entry(1, MON, "12:03", 6)});
    host->advance(150);  // ticks up to 12:02:30; groups 1-5 last at 12:02:30
    // The 11:00 entry with rate 8 is by now the latest one passed, yet no tick has fallen in its
    // minute, so 5 stays.
    EXPECT_EQ(current_rates[1], 5);
    host->advance(30);   // 12:02:45 and 12:03:00 refresh the other groups
    EXPECT_EQ(current_rates[1], 5);
    host->advance(15);   // 12:03:15 refreshes 1-5 within 12:03
    EXPECT_EQ(current_rates[1], 6);
}

// The phase is 0 only until the first tick, then runs 1, 2, 3 and back to 1. Sixteen groups do not
// divide evenly, so the last phase takes six.
TEST(TickRefresh, PhasesTakeTheThirdsInTurnAndWrap) {
    VelkoOptions options;
    // The ticks fall at 12:01:14, :29, :44 and :59, so all four can apply the 12:01 change and the
    // fourth shows the wrap.
    options.start = moment(MON, "12:00:59");  // four ticks within 12:01
    for (int group = 1; group <= 16; ++group) {
        options.seed.rates.push_back(rate_entry(group, MON, "08:00", 1));
        options.seed.rates.push_back(rate_entry(group, MON, "12:01", 100 + group));
    }
    auto host = start_velko(options);
    EXPECT_EQ(tick_phase, 0);
    struct Tick {
        int phase;
        int first, last;  // the groups refreshed
    };
    const Tick ticks[] = {{1, 1, 5}, {2, 6, 10}, {3, 11, 16}, {1, 1, 5}};
    for (const Tick &tick : ticks) {
        // Put back to 1 before each tick, or groups refreshed by earlier ticks would still hold
        // 100 + group and look as if this tick had refreshed them.
        for (int group = 1; group <= 16; ++group) current_rates[group] = 1;
        host->advance(15);
        EXPECT_EQ(tick_phase, tick.phase);
        for (int group = 1; group <= 16; ++group) {
            const bool refreshed = group >= tick.first && group <= tick.last;
            EXPECT_EQ(current_rates[group], refreshed ? 100 + group : 1)
                << "phase " << tick.phase << " group " << group;
        }
    }
    EXPECT_EQ(current_rates[0], 0);
}

}  // namespace
