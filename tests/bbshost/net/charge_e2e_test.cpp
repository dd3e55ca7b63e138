// charge_e2e_test.cpp - callers on the network are told their rate, charged
// every 15 host seconds as the ledger records it, logged off when their
// credit runs out (unless post-paid), and turned away where their class is
// barred. The demo data: group 1 weekdays rate 4, group 2 rate 6; NORMAL
// surcharge 1, GUEST surcharge 2 and barred on group 2; NORMAL callers on
// group 2 become LOCAL.
#include <gtest/gtest.h>

#include "bbshost/accounts/account_store.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

std::vector<LedgerRow> charges_of(NetTestHost &host, const std::string &user) {
    LedgerFilter filter;
    filter.user_id = user;
    std::vector<LedgerRow> rows = host.host().accounts().ledger(filter);
    std::erase_if(rows, [](const LedgerRow &row) { return row.kind != CHARGE_TIME; });
    return rows;
}

TEST(ChargeEndToEnd, RateNoticeThenChargesAsTheLedgerHasThem) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    // 4 x (rate 4 + surcharge 1), five wide.
    EXPECT_TRUE(anna->contains("costs \x1b[1m   20\x1b[0m credits per minute"));
    anna->take();
    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_TRUE(anna->contains("Balance:  5000 credits"));
    // Before the first tick: the price announced at logon.
    EXPECT_TRUE(anna->contains("Charge:   20 credits per minute (as announced at logon)"));

    host.advance(15);
    anna->take();
    ASSERT_TRUE(host.say(*anna, "A", kMenuPrompt));
    EXPECT_TRUE(anna->contains("Balance:  4995 credits"));
    EXPECT_TRUE(anna->contains("20 credits per minute (5 every 15 seconds)"));

    host.advance(60);
    anna->take();
    ASSERT_TRUE(host.say(*anna, "A", kMenuPrompt));
    EXPECT_TRUE(anna->contains("Balance:  4975 credits"));

    const std::vector<LedgerRow> rows = charges_of(host, "Anna");
    ASSERT_EQ(rows.size(), 5u);
    int64_t balance = 5000;
    for (const LedgerRow &row : rows) {
        EXPECT_EQ(row.channel, 0);
        EXPECT_EQ(row.channel_group, 1);
        EXPECT_EQ(row.class_name, "NORMAL");
        EXPECT_EQ(row.charged, 5);
        balance -= row.charged;
        EXPECT_EQ(row.balance, balance);
    }
    EXPECT_EQ(host.host().accounts().find("Anna")->balance, balance);
}

TEST(ChargeEndToEnd, RemappedOnGroupTwoAndSeenByOthers) {
    NetTestHost host;
    auto anna = host.connect(1);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    // LOCAL has no surcharge: 4 x 6.
    EXPECT_TRUE(anna->contains("costs \x1b[1m   24\x1b[0m credits per minute"));
    EXPECT_TRUE(host.logged("channel 2 Anna: logon, class LOCAL, group 2"));
    auto bert = host.connect(0);
    ASSERT_TRUE(host.log_in(*bert, "Bert", host.password("Bert")));
    bert->take();
    ASSERT_TRUE(host.say(*bert, "w", kMenuPrompt));
    EXPECT_TRUE(bert->contains("2 callers on."));
    EXPECT_NE(bert->text().find("        0      1  Bert"), std::string::npos) << bert->text();
    EXPECT_NE(bert->text().find("        2      2  Anna"), std::string::npos);
    EXPECT_TRUE(bert->contains("LOCAL"));
}

TEST(ChargeEndToEnd, OutOfCreditLogsOffUnlessPostPaid) {
    NetTestHost host;
    auto gus = host.connect(0);
    auto bert = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    ASSERT_TRUE(host.log_in(*bert, "Bert", host.password("Bert")));
    // Gus pays 6 a tick from 120 credits: 20 ticks, and the 21st cannot be paid.
    host.advance(20 * 15);
    host.pump_for(20, {gus.get(), bert.get()});
    EXPECT_FALSE(gus->closed());
    host.advance(15);
    ASSERT_TRUE(host.pump_until([&] { return gus->closed(); }, {gus.get(), bert.get()}));
    EXPECT_TRUE(gus->contains("Your credit is used up."));
    EXPECT_TRUE(host.logged("Gus: out of credit: logged off"));
    int64_t paid = 0;
    for (const LedgerRow &row : charges_of(host, "Gus")) paid += row.charged;
    EXPECT_EQ(paid, 120);
    EXPECT_EQ(host.host().accounts().find("Gus")->balance, 0);

    // Bert is post-paid (rate 4, no surcharge): still on, owing.
    EXPECT_FALSE(bert->closed());
    bert->take();
    ASSERT_TRUE(host.say(*bert, "a", kMenuPrompt));
    EXPECT_TRUE(bert->contains("Balance:  -84 credits"));
    EXPECT_TRUE(bert->contains("POSTPAID (post-paid)"));
}

TEST(ChargeEndToEnd, BarredClassIsTurnedAway) {
    NetTestHost host;
    auto gus = host.connect(1);
    EXPECT_EQ(host.attempt(*gus, "Gus", host.password("Gus")), NetTestHost::Attempt::closed);
    EXPECT_TRUE(gus->contains("your class may not log on through this line. Goodbye."));
    EXPECT_FALSE(gus->contains(kMenuPrompt));
    EXPECT_TRUE(host.logged("channel 2 Gus: turned away"));
    // The channel is free again for the next caller.
    host.pump_for(20, {});
    auto anna = host.connect(1);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_TRUE(host.logged("channel 2 Anna: logon"));
}

}  // namespace
}  // namespace bbshost::test
