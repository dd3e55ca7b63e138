// same_schedule_test.cpp - two schedules that change one group at the same
// minute: the rate in force is the same whether the host found it at
// start-up or at the tick of that minute, and the same after a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "velko/core/module_data.h"

using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::VelkoOptions;

namespace {

enum { SUN, MON, TUE };

// Tuesday 2024-03-05.
std::string tuesday(const char *time) { return std::string("2024-03-05 ") + time; }

TEST(SameScheduleData, TheFirstStoredOfTwoChangesAtOneMinuteWinsAtTheTickAndAfterARestart) {
    struct Case {
        const char *what;
        int first_stored, second_stored;
    };
    const Case cases[] = {{"7 stored before 9", 7, 9}, {"9 stored before 7", 9, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<RateEntry> schedule = {
            rate_entry(3, TUE, "06:00", 1),
            rate_entry(3, TUE, "08:00", c.first_stored),
            rate_entry(3, TUE, "08:00", c.second_stored),
        };
        {
            VelkoOptions options;
            options.start = tuesday("07:59:00");
            options.seed.rates = schedule;
            auto host = start_velko(options);
            EXPECT_EQ(current_rates[3], 1);
            // 07:59:15, :30 and :45 refresh the thirds in turn; 08:00:00
            // refreshes groups 1-5 within the minute of the change.
            host->advance(45);
            EXPECT_EQ(current_rates[3], 1);
            host->advance(15);
            EXPECT_EQ(current_rates[3], c.first_stored);
            host->advance(60);
            EXPECT_EQ(current_rates[3], c.first_stored);
        }
        for (const char *restart : {"08:00:00", "08:00:40", "08:05:00", "23:59:00"}) {
            SCOPED_TRACE(restart);
            VelkoOptions options;
            options.start = tuesday(restart);
            options.seed.rates = schedule;
            auto host = start_velko(options);
            EXPECT_EQ(current_rates[3], c.first_stored);
        }
    }
}

}  // namespace
