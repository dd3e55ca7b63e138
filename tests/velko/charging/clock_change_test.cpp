// clock_change_test.cpp - the rates in force across both changes of a real
// zone's clock (Europe/Berlin, 2026), through the module on the real host:
// a change minute in the skipped spring hour (caught up with option 7), a
// change in the repeated autumn hour applied once, ticks every 15 s of real
// time throughout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/accounts/ledger.h"
#include "bbshost/records/database.h"
#include "velko/core/module_data.h"

using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::VelkoOptions;

namespace {

enum { SUN = 0 };

std::vector<bbshost::LedgerRow> ledger_of(bbshost::TestHost &host, const std::string &user_id) {
    bbshost::LedgerFilter filter;
    filter.user_id = user_id;
    return bbshost::read_ledger(host.host().database().handle(), filter);
}

// Ticks from Sunday 01:58:00 CET: 15 s groups 1-5, 30 s 6-10, 45 s 11-16,
// ... 120 s (real 02:00:00, local 03:00:00) 6-10, 135 s 11-16, 150 s 1-5.
TEST(SpringForward, AChangeInTheSkippedHourTakesEffectAtTheFirstMinuteAfterItWithOption7) {
    struct Case {
        bool catch_up;
        int group1, group2, group3, group6, group11;
    } cases[] = {
        // 02:30 and 02:59 caught up; 03:00 found at its minute; 03:30 not yet.
        {true, 9, 6, 3, 11, 12},
        // Without option 7 the skipped changes wait for their next week.
        {false, 3, 6, 3, 3, 12},
    };
    for (const Case &c : cases) {
        VelkoOptions options;
        options.zone = "Europe/Berlin";
        options.start = "2026-03-29 01:58:00";
        options.catch_up = c.catch_up;
        options.seed.rates = {
            rate_entry(1, SUN, "00:00", 3),  rate_entry(1, SUN, "02:30", 9),
            rate_entry(2, SUN, "00:00", 3),  rate_entry(2, SUN, "01:30", 6),
            rate_entry(3, SUN, "00:00", 3),  rate_entry(3, SUN, "03:30", 7),
            rate_entry(6, SUN, "00:00", 3),  rate_entry(6, SUN, "02:59", 11),
            rate_entry(11, SUN, "00:00", 3), rate_entry(11, SUN, "03:00", 12),
        };
        auto host = start_velko(options);
        EXPECT_EQ(current_rates[1], 3);
        EXPECT_EQ(current_rates[2], 6);
        host->advance(105);  // 01:59:45: nothing skipped yet
        EXPECT_EQ(current_rates[1], 3);
        host->advance(45);   // 03:00:30
        const std::string what = c.catch_up ? "option 7 yes" : "option 7 no";
        EXPECT_EQ(current_rates[1], c.group1) << what;
        EXPECT_EQ(current_rates[2], c.group2) << what;
        EXPECT_EQ(current_rates[3], c.group3) << what;
        EXPECT_EQ(current_rates[6], c.group6) << what;
        EXPECT_EQ(current_rates[11], c.group11) << what;
        host->advance(30 * 60);  // 03:30:30
        EXPECT_EQ(current_rates[3], 7) << what;
        EXPECT_EQ(current_rates[1], c.group1) << what << ": nothing is applied twice";
    }
}

TEST(SpringForward, TicksStayEvery15SecondsOfRealTimeAcrossTheGap) {
    VelkoOptions options;
    options.zone = "Europe/Berlin";
    options.start = "2026-03-29 01:30:00";
    options.catch_up = true;
    options.seed.rates = {rate_entry(1, SUN, "00:00", 2)};
    auto host = start_velko(options);
    bbshost::TestUser caller;
    caller.user_id = "ANNA";
    host->log_on(0, caller);
    host->advance(3600);  // one real hour: 01:30 CET to 03:30 CEST
    const std::vector<bbshost::LedgerRow> rows = ledger_of(*host, "ANNA");
    ASSERT_EQ(rows.size(), 240u) << "an hour of ticks, though the clock moved on two";
    EXPECT_EQ(rows.front().time, "2026-03-29 01:30:15");
    EXPECT_EQ(rows.back().time, "2026-03-29 03:30:00");
    for (const bbshost::LedgerRow &row : rows) EXPECT_EQ(row.amount, 2);
}

// From Sunday 01:58 CEST: 02:30 and 02:45 come in the first run of the
// repeated hour; in its second run the host's time stands at 02:59:59, so
// neither is applied again; 03:00 comes once, an hour of CET later.
TEST(FallBack, AChangeInTheRepeatedHourIsAppliedOnce) {
    for (bool catch_up : {false, true}) {
        VelkoOptions options;
        options.zone = "Europe/Berlin";
        options.start = "2026-10-25 01:58:00";
        options.catch_up = catch_up;
        options.seed.rates = {rate_entry(1, SUN, "00:00", 3), rate_entry(1, SUN, "02:30", 5),
                              rate_entry(1, SUN, "02:45", 9), rate_entry(1, SUN, "03:00", 4)};
        auto host = start_velko(options);
        bbshost::TestUser caller;
        caller.user_id = "ANNA";
        if (!catch_up) host->log_on(0, caller);
        std::vector<int> rates = {current_rates[1]};
        for (int tick = 0; tick < 4 * 60 * 3; ++tick) {  // three real hours
            host->advance(15);
            if (current_rates[1] != rates.back()) rates.push_back(current_rates[1]);
        }
        EXPECT_EQ(rates, (std::vector<int>{3, 5, 9, 4})) << "option 7 " << (catch_up ? "yes" : "no");
        if (catch_up) continue;
        const std::vector<bbshost::LedgerRow> rows = ledger_of(*host, "ANNA");
        ASSERT_EQ(rows.size(), 720u) << "every 15 s of real time";
        for (size_t i = 1; i < rows.size(); ++i)
            ASSERT_LE(rows[i - 1].time, rows[i].time) << "the ledger's times never run back";
        // The second run of the hour: charged at 02:59:59, the rate of 02:45.
        EXPECT_EQ(rows[(62 + 30) * 4].time, "2026-10-25 02:59:59");
        EXPECT_EQ(rows[(62 + 30) * 4].amount, 9);
    }
}

}  // namespace
