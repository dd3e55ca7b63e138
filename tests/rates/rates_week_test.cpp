// rates_week_test.cpp - a week of charging against what `bbshost rates`
// says: the host runs a week with its clock moved on as fast as its timers
// can run, a post-paid caller logged on to channel group 1 all the while, and
// every charge of the ledger is the class's price at its minute as the cost
// table of `rates --cost` gives it, through a holiday kept as a Sunday (a quarter of the price per minute, each
// 15-second tick). Within a change minute a tick that comes before the
// group's refresh still charges the price before; the test lets that be,
// and only there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "bbshost/accounts/account_store.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/program_files.h"
#include "bbshost/config/config_file.h"
#include "bbshost/runtime/host.h"
#include "bbshost/sessions/channels.h"
#include "rates_folder.h"

namespace rates_test {
namespace {

constexpr const char *kStart = "2024-03-06 13:00";  // Wednesday, after the two 12:00 schedules

TEST(RatesWeek, LedgerOfAWeekChargesWhatRatesSays) {
    // 40,320 ticks, each a durable commit: in memory when the machine has a
    // memory file system, so that the week takes seconds rather than minutes.
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) setenv("TMPDIR", "/dev/shm", 1);
    RatesFolder folder({1, 2});
    folder.add(week_schedules(1));
    folder.add(std::vector<ClassSurcharge>{surcharge("POSTPAID", 3, 0)});
    ASSERT_EQ(folder.run({"account", "add", folder.dir(), "Paul", "--class", "POSTPAID"}, "week pass\n").status, 0);
    // Friday has Sunday's rates: no change from Thursday 18:00 to Saturday 00:01.
    ASSERT_EQ(folder.run({"holiday", "add", folder.dir(), "2024-03-08", "SUN"}).status, 0);

    {
        bbshost::HostConfig config = bbshost::read_host_config(folder.folder(), bbshost::default_module_folder());
        config.clock.mode = bbshost::ClockMode::manual;
        config.clock.start = std::string(kStart) + ":00";
        bbshost::Host host(config);
        ASSERT_FALSE(host.log_on(1, *host.accounts().find("Paul")).turned_away);
        host.loop().advance_seconds(7 * 24 * 3600);
        ASSERT_TRUE(bbshost::is_logged_on(bbshost::session_of(1).status));
    }

    const std::vector<CostPart> parts =
        cost_parts(folder.rates({"--group", "1", "--class", "POSTPAID", "--at", kStart, "--cost", "10080"}));
    ASSERT_EQ(parts.size(), 11u);
    ASSERT_EQ(parts[3].from, "2024-03-07 18:00");
    ASSERT_EQ(parts[3].to, "2024-03-09 00:01");
    ASSERT_EQ(parts.front().from, kStart);
    ASSERT_EQ(parts.back().to, "2024-03-13 13:00");

    bbshost::AdminFolder admin(folder.folder());
    bbshost::LedgerFilter paul;
    paul.user_id = "Paul";
    const std::vector<bbshost::LedgerRow> rows = admin.accounts().ledger(paul);
    ASSERT_EQ(rows.size(), 7u * 24 * 60 * 4);  // a tick every 15 seconds

    std::size_t part = 0, late = 0;
    bool new_price_seen = false;  // in the current part's first minute
    for (const bbshost::LedgerRow &row : rows) {
        const std::string minute = row.time.substr(0, 16);
        if (minute >= "2024-03-13 13:00") {
            // The week over: the tariff starts again.
            EXPECT_EQ(row.charged * 4, parts.front().per_minute) << row.time;
            continue;
        }
        while (part + 1 < parts.size() && minute >= parts[part + 1].from) {
            ++part;
            new_price_seen = false;
        }
        const int64_t price = parts[part].per_minute;
        if (row.charged * 4 == price) {
            new_price_seen = true;
            continue;
        }
        // Only at the first minute of a part, before the refresh.
        const bool change_minute = part > 0 && minute == parts[part].from;
        EXPECT_TRUE(change_minute && !new_price_seen && row.charged * 4 == parts[part - 1].per_minute)
            << row.time << " charged " << row.charged << ", rates says " << price << " per minute";
        ++late;
    }
    // At most two ticks of each of the 10 changes come before the refresh.
    EXPECT_LE(late, 2u * 10);
}

}  // namespace
}  // namespace rates_test
