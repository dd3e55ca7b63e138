// holiday_rates_test.cpp - a holiday answered as Sunday through the module
// on the real host: the start-up resolution and the change minutes take
// Sunday's schedule on that date, and the charge follows.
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

enum { SUN, MON, TUE, WED, THU, FRI, SAT };

const std::vector<bbshost::Holiday> christmas = {{"2026-12-25", SUN}};

TEST(HolidayRates, StartUpOnTheHolidayResolvesTheAnsweredDay) {
    struct Case {
        const char *start;
        std::vector<bbshost::Holiday> holidays;
        int rate;
    } cases[] = {
        {"2026-12-25 10:00:00", christmas, 7},  // Sunday's 08:00
        {"2026-12-25 10:00:00", {}, 4},         // a plain Friday
        {"2026-12-25 07:00:00", christmas, 6},  // before Sunday's 08:00: Saturday's 20:00, looking back
        {"2026-12-26 10:00:00", christmas, 5},  // the day after is its own Saturday
    };
    for (const Case &c : cases) {
        VelkoOptions options;
        options.start = c.start;
        options.holidays = c.holidays;
        options.seed.rates = {rate_entry(1, FRI, "08:00", 4), rate_entry(1, SAT, "08:00", 5),
                              rate_entry(1, SAT, "20:00", 6), rate_entry(1, SUN, "08:00", 7)};
        auto host = start_velko(options);
        EXPECT_EQ(current_rates[1], c.rate) << c.start << (c.holidays.empty() ? "" : " as a holiday");
    }
}

// Ticks from Thursday 23:58:00: groups 1-5 at 23:59:45, then 00:00:30.
TEST(HolidayRates, TheChangeMinuteAtMidnightTakesSundaysScheduleAndTheChargeFollows) {
    for (bool holiday : {true, false}) {
        VelkoOptions options;
        options.start = "2026-12-24 23:58:00";
        if (holiday) options.holidays = christmas;
        options.seed.rates = {rate_entry(1, THU, "08:00", 2), rate_entry(1, FRI, "00:00", 4),
                              rate_entry(1, SUN, "00:00", 7)};
        auto host = start_velko(options);
        bbshost::TestUser caller;
        caller.user_id = "ANNA";
        host->log_on(0, caller);
        host->advance(105);
        EXPECT_EQ(current_rates[1], 2);
        host->advance(45);
        EXPECT_EQ(current_rates[1], holiday ? 7 : 4);
        bbshost::LedgerFilter filter;
        filter.since = "2026-12-25 00:00:30";
        filter.until = "2026-12-25 00:00:30";
        const auto rows = bbshost::read_ledger(host->host().database().handle(), filter);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].amount, holiday ? 7 : 4);
    }
}

}  // namespace
