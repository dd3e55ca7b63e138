// free_line_test.cpp - a caller on a line whose rate in force is 0 (a free
// line): every tick books a charge of 0 with its ledger row, so the ledger
// shows that the caller was on, and the balance stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/accounts/account_store.h"
#include "velko/core/module_data.h"

using velko_test::start_velko;

namespace {

TEST(FreeLine, EachTickWritesALedgerRowOfZeroAndKeepsTheBalance) {
    auto host = start_velko();
    bbshost::TestUser caller;
    caller.user_id = "FREE1";
    caller.credits = 0;  // nothing left: a free line still lets the caller stay
    host->log_on(1, caller);
    host->session(1).status = SESSION_IN_MODULE;
    current_rates[1] = 0;
    host->advance(15);
    host->advance(15);
    EXPECT_EQ(int(host->session(1).status), SESSION_IN_MODULE) << "a free line logs nobody off";
    bbshost::LedgerFilter filter;
    filter.user_id = "FREE1";
    const std::vector<bbshost::LedgerRow> rows = host->host().accounts().ledger(filter);
    ASSERT_EQ(rows.size(), 2u);
    for (const bbshost::LedgerRow &row : rows) {
        EXPECT_EQ(row.channel, 1);
        EXPECT_EQ(row.amount, 0);
        EXPECT_EQ(row.charged, 0);
        EXPECT_EQ(row.balance, 0);
        EXPECT_EQ(row.kind, CHARGE_TIME);
    }
    EXPECT_EQ(host->balance("FREE1"), 0);
    host->session(1).status = SESSION_MENU;
}

}  // namespace
