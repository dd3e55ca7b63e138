// one_moment_test.cpp - one moment per routine call: with a host clock that
// moves on a minute at every reading, start-up resolves every group at the
// same minute and one tick's charges all carry the same time.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../support/velko_test_host.h"
#include "bbshost/accounts/ledger.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/records/database.h"
#include "velko/core/module_data.h"

using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::VelkoOptions;

namespace {

enum { MON = 1 };

TEST(OneMoment, StartUpResolvesEveryGroupAtTheSameMinute) {
    VelkoOptions options;
    options.start = "2024-03-04 09:59:00";
    options.seconds_per_read = 60;
    for (int group = 1; group <= 16; ++group) {
        options.seed.rates.push_back(rate_entry(group, MON, "08:00", 1));
        options.seed.rates.push_back(rate_entry(group, MON, "10:00", 2));
    }
    auto host = start_velko(options);
    for (int group = 1; group <= 16; ++group) EXPECT_EQ(current_rates[group], 1) << "group " << group;
}

TEST(OneMoment, OneTicksChargesAndItsRefreshShareOneMinute) {
    VelkoOptions options;
    options.start = "2024-03-04 12:00:00";
    options.seconds_per_read = 60;
    auto host = start_velko(options);
    for (int16_t channel = 0; channel < 6; ++channel) {
        bbshost::TestUser caller;
        caller.user_id = "U" + std::to_string(channel);
        host->log_on(channel, caller);
    }
    const int64_t reads = bbshost::host_clock().reads();
    host->advance(15);
    EXPECT_EQ(bbshost::host_clock().reads(), reads + 1) << "the tick read the clock once";
    const auto rows = bbshost::read_ledger(host->host().database().handle(), {});
    ASSERT_EQ(rows.size(), 6u);
    std::set<std::string> times;
    for (const bbshost::LedgerRow &row : rows) times.insert(row.time);
    EXPECT_EQ(times.size(), 1u) << *times.begin() << " .. " << *times.rbegin();
}

}  // namespace
