// charging_tick_test.cpp - the charging tick on the real host: which
// channels are charged, how much, with which flag, and what it leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "velko/core/module_data.h"

using velko_test::calls_among;
using velko_test::calls_named;
using velko_test::start_velko;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;

namespace {

// Only the id and the class are set; every other field keeps the default of TestUser, so a test
// that depends on credits or the account word has to set them itself.
bbshost::TestUser user(const std::string &id, const std::string &class_name) {
    bbshost::TestUser u;
    u.user_id = id;
    u.class_name = class_name;
    return u;
}

// One tick; the charge_channel lines it made ("charge_channel C AMOUNT FLAG 1").
std::vector<std::string> tick_charges(bbshost::TestHost &host) {
    // The trace is switched on and emptied before the clock moves, so calls left over from logging
    // callers on are not counted. Advancing 15 seconds reaches exactly one tick, as each tick
    // schedules the next one 15 seconds on. The lines keep the order in which the calls were made.
    host.trace(true);
    host.take_trace();
    host.advance(15);
    std::vector<std::string> charges = calls_named(host.take_trace(), "charge_channel");
    host.trace(false);
    return charges;
}

// All eight users are logged on once, and afterwards only the status field is rewritten for each
// case. A status that is not charged must give no charge_channel line at all, which differs from a
// charge of 0.
TEST(ChargingTick, ChargesOnlyTheStatusesOfALoggedOnUser) {
    auto host = start_velko();
    current_rates[1] = 10;
    current_rates[2] = 20;
    for (int16_t channel = 0; channel < 8; ++channel)
        host->log_on(channel, user("U" + std::to_string(channel), "USER"));
    struct Case {
        int16_t status;
        bool charged;
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, true},
                          {5, true},  {6, true},  {7, false}, {8, false}, {-1, false}};
    for (const Case &c : cases) {
        // Every channel is set free first, so only the two channels given the status under test
        // can appear in the trace. One lies in group 1 and one in group 2, which also shows that
        // each is charged its own group's rate, 10 and 20.
        for (int16_t channel = 0; channel < 8; ++channel) host->session(channel).status = SESSION_FREE;
        host->session(1).status = c.status;  // group 1
        host->session(6).status = c.status;  // group 2
        std::vector<std::string> expected;
        if (c.charged) expected = {"charge_channel 1 10 0 1", "charge_channel 6 20 0 1"};
        EXPECT_EQ(tick_charges(*host), expected) << "status " << c.status;
    }
    // The last case leaves -1 on channels 1 and 6 and the others free, so the logged-on status is
    // put back before the host goes out of scope.
    for (int16_t channel = 0; channel < 8; ++channel) host->session(channel).status = SESSION_MENU;
}

// Every case runs in one single tick, each on a channel of its own in a different group. The class
// flag option is off, so the flag in every expected line is 0.
TEST(ChargingTick, AmountIsTheGroupsRateInForcePlusTheFirstMatchingSurcharge) {
    VelkoOptions options;
    options.class_flag = false;
    options.channels = {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 17}, {4, 1, 3}, {5, 1, 4}};
    auto host = start_velko(options);
    // The table is written directly with unused slots at 1, 2 and 4. The search for VIP must
    // therefore pass over empty entries to find slot 3, and must stop there before it reaches slot
    // 5.
    std::memset(class_table, 0, sizeof class_table);
    class_table[0] = surcharge_entry("GUEST", 7, 0);
    class_table[3] = surcharge_entry("VIP", 32500, 0);
    class_table[5] = surcharge_entry("VIP", 3, 0);  // a later entry of the same name
    // The rates are written after start-up, because start-up resolves the table from the schedules
    // itself.
    current_rates[1] = 32500;
    current_rates[2] = 0;
    current_rates[3] = 11;
    current_rates[4] = 250;
    struct Case {
        int16_t channel;
        const char *class_name;
        int amount;
        const char *what;
    };
    // The sum of 65000 does not fit a signed 16-bit number, so the amount has to be added in a
    // wider type. On channel 5 the first VIP entry gives 250 + 32500 = 32750; the later entry
    // would give 253. The channels must stay in ascending order, because charges are compared with
    // cases by position.
    const Case cases[] = {
        {0, "VIP", 32500, "group 0: the surcharge alone"},
        {1, "VIP", 65000, "32500 + 32500"},
        {2, "GUEST", 7, "rate 0, surcharge 7"},
        {3, "GUEST", 7, "a group beyond 16: the surcharge alone"},
        {4, "USER", 11, "no surcharge entry: the rate alone"},
        {5, "VIP", 32750, "the first VIP entry counts"},
    };
    // The id is made of class and channel, such as UVIP0 and UVIP1, so no two channels share an
    // account.
    for (const Case &c : cases) host->log_on(c.channel, user(std::string("U") + c.class_name + std::to_string(c.channel), c.class_name));
    const std::vector<std::string> charges = tick_charges(*host);
    // A wrong count stops the test here, before charges is indexed by case.
    ASSERT_EQ(charges.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(charges[i], "charge_channel " + std::to_string(c.channel) + " " + std::to_string(c.amount) + " 0 1")
            << c.what;
    }
}

// The option is fixed at start-up, so each case starts a host of its own.
TEST(ChargingTick, ClassFlagReachesTheChargeOnlyWithTheOptionOn) {
    struct Case {
        bool option;
        const char *class_name;  // the class the account holds while it is charged
        int flag;
    };
    // NOSUCH is a class the host does not know: find_class gives nothing.
    const Case cases[] = {{true, "POSTPAID", 1}, {true, "USER", 0},  {true, "NOSUCH", 0},
                          {false, "POSTPAID", 0}, {false, "USER", 0}};
    for (const Case &c : cases) {
        VelkoOptions options;
        options.class_flag = c.option;
        auto host = start_velko(options);
        current_rates[1] = 5;
        // NOSUCH logs on as USER and gets its class only afterwards, written into the account. The
        // tick then meets a class the host cannot find, and the flag must fall back to 0.
        host->log_on(0, user("U1", std::string(c.class_name) == "NOSUCH" ? "USER" : c.class_name));
        AccountRecord &account = host->account(0);
        std::memset(account.class_name, 0, sizeof account.class_name);
        std::strncpy(account.class_name, c.class_name, sizeof account.class_name - 1);
        host->trace(true);
        host->take_trace();
        host->advance(15);
        const std::vector<std::string> trace = host->take_trace();
        EXPECT_EQ(calls_named(trace, "charge_channel"),
                  std::vector<std::string>{"charge_channel 0 5 " + std::to_string(c.flag) + " 1"})
            << c.class_name << " option " << c.option;
        // With the option off the class must not even be looked up; a flag of 0 alone would not
        // show that.
        EXPECT_EQ(calls_named(trace, "find_class"),
                  c.option ? std::vector<std::string>{std::string("find_class ") + c.class_name}
                           : std::vector<std::string>{})
            << c.class_name;
    }
}

TEST(ChargingTick, WalksEveryChannelAfterTheRefreshAndSchedulesTheNext) {
    auto host = start_velko();
    host->log_on(2, user("U2", "USER"));
    host->trace(true);
    host->take_trace();
    host->advance(15);
    const std::vector<std::string> trace = host->take_trace();
    // After the walk scan_channel stands one past the last channel, while scan_user still points
    // at the last session, index 7.
    EXPECT_EQ(scan_channel, channel_count);
    EXPECT_EQ(scan_channel, 8);
    EXPECT_EQ(scan_user, &session_table[7]);
    // The record files are used by the refresh only, before the walk.
    std::vector<std::string> order = calls_among(
        trace, {"select_record_file", "get_record", "account_of_channel", "charge_channel", "schedule_call"});
    // The host's charge looks the account up itself; that call is not the tick's.
    for (size_t i = 1; i < order.size(); ++i) {
        // The trace holds the same account_of_channel line for the module and for the host's own
        // charge. Only the one directly after the charge is the host's, so that one is removed and
        // the loop ends, since the erase has shifted the later entries.
        if (order[i - 1].rfind("charge_channel 2 ", 0) == 0 && order[i] == "account_of_channel 2") {
            order.erase(order.begin() + static_cast<long>(i));
            break;
        }
    }
    std::vector<std::string> expected = {"select_record_file VELKOATE.DAT"};
    // The refresh of this first tick makes five lookups, and all of them come before channel 0 is
    // visited.
    for (int i = 0; i < 5; ++i) expected.push_back("get_record 5 5");
    for (int channel = 0; channel < 8; ++channel) {
        expected.push_back("account_of_channel " + std::to_string(channel));
        // The logged-on channel has its account fetched twice and is charged even though its rate
        // is 0.
        if (channel == 2) {
            expected.push_back("account_of_channel 2");  // for the class flag
            expected.push_back("charge_channel 2 0 0 1");
        }
    }
    expected.push_back("schedule_call 15");
    EXPECT_EQ(order, expected);
}

TEST(ChargingTick, NoChannelsNothingChargedAndTheNextTickStillScheduled) {
    auto host = start_velko();
    // A user is logged on, so the missing charge below is due to the channel count of 0 and not to
    // an idle board.
    host->log_on(0, user("U0", "USER"));
    const int16_t channels = channel_count;
    channel_count = 0;
    host->trace(true);
    host->take_trace();
    host->advance(15);
    const std::vector<std::string> trace = host->take_trace();
    EXPECT_TRUE(calls_named(trace, "charge_channel").empty());
    EXPECT_EQ(calls_named(trace, "schedule_call"), std::vector<std::string>{"schedule_call 15"});
    EXPECT_EQ(scan_channel, 0);
    // The count is restored before the second tick. After both ticks tick_phase is 2, so the tick
    // without channels moved the phase on like any other.
    channel_count = channels;
    host->advance(15);
    EXPECT_EQ(tick_phase, 2);
}

}  // namespace
