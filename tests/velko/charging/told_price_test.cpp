// told_price_test.cpp - what a caller is told his line costs is what the tick
// charges him: the logon notice (message 25, as the host reads its figure),
// the price plan handed over at logon and again at a change minute, and the
// host's balance check at logon, for classes within class_table, past its
// 15 entries, without a record, and named twice in VELKOCS.DAT.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/messages/announced_price.h"
#include "bbshost/prices/price_plan_book.h"
#include "velko/core/module_data.h"

using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;

namespace {

enum { MON = 1 };
constexpr int kOffset = 10;  // option 4: the notice and the plan add it, the tick does not
constexpr int64_t kPlenty = 100000;  // credits for the whole test

// Channels 0..7 are in group 1, 8 in group 2, 9 in group 0.
const std::vector<bbshost::ChannelRange> told_channels = {{0, 8, 1}, {8, 1, 2}, {9, 1, 0}};

// VELKOCS.DAT, 18 records in class-name order: class_table takes the first
// 15 (ALPHA .. the first EDGE); the second EDGE, LATE and LATEBAR come
// after it. DOUBLE and EDGE are named twice, the first stored first.
std::vector<ClassSurcharge> surcharge_records() {
    std::vector<ClassSurcharge> records = {surcharge_entry("ALPHA", 3, 0)};
    for (const char *filler : {"CLASS1", "CLASS2", "CLASS3", "CLASS4", "CLASS5", "CLASS6", "CLASS7", "CLASS8"})
        records.push_back(surcharge_entry(filler, 1, 0));
    records.push_back(surcharge_entry("DOUBLE", 5, 0));
    records.push_back(surcharge_entry("DOUBLE", 6, 0));
    for (const char *filler : {"DUMMY1", "DUMMY2", "DUMMY3"}) records.push_back(surcharge_entry(filler, 1, 0));
    records.push_back(surcharge_entry("EDGE", 4, 0));
    records.push_back(surcharge_entry("EDGE", 7, 0));
    records.push_back(surcharge_entry("LATE", 8, 0));
    records.push_back(surcharge_entry("LATEBAR", 9, 0x0002));  // barred on group 2
    return records;
}

VelkoOptions told_options() {
    VelkoOptions options;
    options.channels = told_channels;
    options.classes = {{"ALPHA", false}, {"DOUBLE", false}, {"EDGE", false},  {"LATE", false},
                       {"LATEBAR", false}, {"NOREC", false}, {"SYSOP", false}};
    // Group 1: rate 5 since 08:00, rate 2 from 12:05; group 2: rate 6.
    options.seed.rates = {rate_entry(1, MON, "08:00", 5), rate_entry(1, MON, "12:05", 2),
                          rate_entry(2, MON, "08:00", 6)};
    options.seed.surcharges = surcharge_records();
    options.show_logon_rate = true;
    options.logon_rate_offset = kOffset;
    options.price_plan = true;
    return options;
}

struct ToldCase {
    const char *what;
    int16_t channel;
    const char *class_name;
    int64_t credits;
    // expected
    int16_t surcharge;                 // what the tick adds to the rate
    std::optional<int64_t> notice;     // message 25's figure; none: no notice
    std::optional<std::string> refusal;  // the host's balance refusal, if any
    bool barred = false;               // turned away by the class record's bar
};

// Rate 5 on group 1, 6 on group 2, 0 on group 0; the notice 4 x (rate +
// surcharge) + 10. LATE's record says 8 but the tick never charges it: it
// is told 30, not 62, and 40 credits let it on.
const std::vector<ToldCase> told_cases = {
    {"within the table", 0, "ALPHA", kPlenty, 3, 42, std::nullopt},
    {"past the table: the rate alone", 1, "LATE", kPlenty, 0, 30, std::nullopt},
    {"no record: the rate alone", 2, "NOREC", kPlenty, 0, 30, std::nullopt},
    {"named twice in the table: the first stored", 3, "DOUBLE", kPlenty, 5, 50, std::nullopt},
    {"named at the table's last entry and after it: the table's", 4, "EDGE", kPlenty, 4, 46, std::nullopt},
    {"past the table on a free line: nothing to tell", 9, "LATE", kPlenty, 0, std::nullopt, std::nullopt},
    {"past the table, barred by its record on group 2", 8, "LATEBAR", kPlenty, 0, std::nullopt, std::nullopt,
     true},
    {"past the table, not barred on group 1", 5, "LATEBAR", kPlenty, 0, 30, std::nullopt},
    {"past the table: a balance for the rate alone lets it on", 6, "LATE", 40, 0, 30, std::nullopt},
    {"within the table: a balance short of the notice is refused", 7, "ALPHA", 41, 3, 42,
     "Your balance of 41 credits does not cover one minute (42 credits)."},
};

std::string user_of(const ToldCase &c) { return "CALLER" + std::to_string(c.channel); }

// The figure of the plan kept for CHANNEL at the host's present moment.
std::optional<int32_t> plan_figure_now(int16_t channel) {
    const bbshost::PricePlan *plan = bbshost::price_plan_book().plan_of(channel);
    if (plan == nullptr) return std::nullopt;
    return plan->figure_at(plan->minute_of(bbshost::plan_clock_now()));
}

TEST(ToldPrice, EveryFigureToldIsFourTimesTheTicksChargePlusTheOffsetAndTheBalanceCheckUsesIt) {
    auto host = start_velko(told_options());
    // The table holds the first 15 records; the second EDGE is the 16th.
    const std::vector<ClassSurcharge> stored = velko_test::stored_surcharge_records();
    ASSERT_EQ(stored.size(), 18u);
    EXPECT_EQ(velko_test::describe(class_table[14]), "EDGE s4 m0000");
    EXPECT_EQ(velko_test::describe(stored[15]), "EDGE s7 m0000");
    EXPECT_EQ(velko_test::describe(stored[16]), "LATE s8 m0000");
    for (const ClassSurcharge &entry : class_table) EXPECT_STRNE(entry.class_name, "LATE");

    std::vector<const ToldCase *> on;
    for (const ToldCase &c : told_cases) {
        SCOPED_TRACE(c.what);
        // Through the stored account, as a caller logs in: with the check of
        // the balance against the price announced.
        bbshost::NewAccount account;
        account.user_id = user_of(c);
        account.class_name = c.class_name;
        account.password = "told-price-" + account.user_id;
        account.balance = c.credits;
        host->host().accounts().add(account, "2024-03-04 12:00:00");
        const bbshost::LogonOutcome outcome =
            host->host().log_on(c.channel, *host->host().accounts().find(account.user_id));
        const std::string output = host->take_output(c.channel);
        EXPECT_EQ(outcome.turned_away, c.barred || c.refusal.has_value()) << output;
        EXPECT_EQ(outcome.refusal, c.refusal.value_or("")) << output;
        if (c.barred) {
            EXPECT_EQ(output.find("credits per minute"), std::string::npos) << output;
            continue;
        }
        // The figure the host read from message 25 (forgotten once a
        // refused caller is gone), and the text it came in.
        if (!c.refusal) {
            EXPECT_EQ(bbshost::announced_price(c.channel), c.notice) << output;
        }
        if (c.notice) {
            char figure[16];
            std::snprintf(figure, sizeof figure, "%5lld", static_cast<long long>(*c.notice));
            EXPECT_NE(output.find(figure), std::string::npos) << output;
        }
        if (c.refusal) continue;
        // The plan's price now: the notice's figure, or with no notice the
        // offset alone on a line that costs nothing.
        const int16_t group = channel_groups[c.channel];
        EXPECT_EQ(plan_figure_now(c.channel), 4 * (current_rates[group] + c.surcharge) + kOffset);
        on.push_back(&c);
    }

    // The first tick: each caller pays the rate and the surcharge told.
    auto charges_of_next_tick = [&] {
        std::vector<int64_t> before;
        for (const ToldCase *c : on) before.push_back(host->balance(user_of(*c)));
        host->advance(15);
        std::vector<int64_t> charged;
        for (std::size_t i = 0; i < on.size(); ++i) charged.push_back(before[i] - host->balance(user_of(*on[i])));
        return charged;
    };
    std::vector<int64_t> charged = charges_of_next_tick();
    for (std::size_t i = 0; i < on.size(); ++i) {
        const ToldCase &c = *on[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(charged[i], current_rates[channel_groups[c.channel]] + c.surcharge);
        if (c.notice) {
            EXPECT_EQ(*c.notice, 4 * charged[i] + kOffset);
        }
        EXPECT_EQ(plan_figure_now(c.channel), 4 * charged[i] + kOffset);
        EXPECT_EQ(bbshost::last_charge(c.channel), charged[i]);
    }
    // Callers let on with a few credits leave before they run out.
    std::erase_if(on, [&](const ToldCase *c) {
        if (c->credits >= kPlenty) return false;
        host->log_off(c->channel);
        return true;
    });

    // At 12:05 group 1 goes to rate 2: the plans handed over again say what
    // the ticks after it charge.
    host->advance(5 * 60 - 15);  // 12:05:00
    host->advance(60);           // 12:06:00, past group 1's refresh
    for (int16_t channel = 0; channel < 10; ++channel) host->take_output(channel);
    charged = charges_of_next_tick();
    EXPECT_EQ(current_rates[1], 2);
    for (std::size_t i = 0; i < on.size(); ++i) {
        const ToldCase &c = *on[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(charged[i], current_rates[channel_groups[c.channel]] + c.surcharge);
        EXPECT_EQ(plan_figure_now(c.channel), 4 * charged[i] + kOffset);
    }
}

}  // namespace
