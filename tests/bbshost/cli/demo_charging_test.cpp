// demo_charging_test.cpp - the demo data of `bbshost init --demo` on the real
// host with the VELKO module, the host clock in manual mode on a Monday
// morning: each caller is charged the day rate of the channel's group plus
// the class surcharge, the NORMAL caller on group 2 is charged as LOCAL, the
// GUEST caller is turned away on group 2 and runs out of credit on group 1.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bbshost/accounts/account_store.h"
#include "bbshost/cli/init_folder.h"
#include "bbshost/cli/program_files.h"
#include "bbshost/config/config_file.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/runtime/host.h"
#include "bbshost/sessions/channels.h"
#include "cli_fixture.h"

extern "C" void _INIT__VELKO(void);

namespace bbshost {
namespace {

using test::CliFixture;

class DemoHost : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(f.run({"init", "--demo", f.data().string()}).status, 0);
        HostConfig config = read_host_config(f.data(), default_module_folder());
        config.linked_modules = {{"VELKO", _INIT__VELKO}};
        config.clock.mode = ClockMode::manual;
        config.clock.start = "2024-05-06 10:00:00";  // a Monday: day rates
        host = std::make_unique<Host>(config);
    }
    void TearDown() override { host.reset(); }
    LogonOutcome log_on(int16_t channel, const char *user) {
        return host->log_on(channel, *host->accounts().find(user));
    }
    std::vector<std::string> ledger() {
        std::vector<std::string> rows;
        for (const LedgerRow &r : host->accounts().ledger({}))
            rows.push_back(fmt::format("{} ch{} g{} {} {} {}{} ={}", r.time, r.channel, r.channel_group, r.user_id,
                                       r.class_name, r.charged, r.flag ? "*" : "", r.balance));
        return rows;
    }

    CliFixture f;
    std::unique_ptr<Host> host;
};

TEST_F(DemoHost, FirstTickChargesRatePlusSurcharge) {
    EXPECT_FALSE(log_on(0, "Anna").turned_away);  // group 1, NORMAL: 4 + 1
    EXPECT_FALSE(log_on(1, "SYSOP").turned_away); // group 1, SYSOP (post-paid): 4
    EXPECT_FALSE(log_on(4, "Bert").turned_away);  // group 2, POSTPAID: 6
    EXPECT_FALSE(log_on(6, "Anna").turned_away);  // group 2: NORMAL becomes LOCAL: 6
    EXPECT_TRUE(log_on(5, "Gus").turned_away);    // GUEST is barred on group 2
    EXPECT_STREQ(account_record_of(6).class_name, "LOCAL");
    EXPECT_EQ(host->accounts().find("Anna")->class_name, "NORMAL");  // for this stay only

    host->loop().advance_seconds(15);
    EXPECT_EQ(ledger(), (std::vector<std::string>{
                            "2024-05-06 10:00:15 ch0 g1 Anna NORMAL 5 =4995",
                            "2024-05-06 10:00:15 ch1 g1 SYSOP SYSOP 4* =-4",
                            "2024-05-06 10:00:15 ch4 g2 Bert POSTPAID 6* =-6",
                            "2024-05-06 10:00:15 ch6 g2 Anna LOCAL 6 =4989",
                        }));
}

TEST_F(DemoHost, GuestRunsOutOfCreditOnGroupOne) {
    EXPECT_FALSE(log_on(2, "Gus").turned_away);  // 120 credits at 4 + 2 a tick
    host->loop().advance_seconds(20 * 15);
    EXPECT_EQ(host->accounts().find("Gus")->balance, 0);
    EXPECT_TRUE(is_logged_on(session_of(2).status));  // the 20th tick was paid in full
    host->loop().advance_seconds(15);
    EXPECT_FALSE(is_logged_on(session_of(2).status));
    LedgerFilter gus;
    gus.user_id = "Gus";
    std::vector<LedgerRow> rows = host->accounts().ledger(gus);
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows.back().amount, 6);
    EXPECT_EQ(rows.back().charged, 0);
}

}  // namespace
}  // namespace bbshost
