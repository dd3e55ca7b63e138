// rate_commands_test.cpp - the rate menu's list, view and deletion on the
// real host, with the schedules in VELKOATE.DAT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/sessions/channel_output.h"
#include "velko/core/module_data.h"

using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::sysop_user;
using velko_test::stored_rates;
using velko_test::VelkoOptions;

namespace {

// A schedule of RATE with COUNT entries, spread over groups and days.
std::vector<RateEntry> schedule(int rate, int count) {
    // The group changes with every entry and the day after every 16, so 112 entries (16 * 7) cover
    // each group and day exactly once. Entry 17, for example, is group 2, day 1, at 18:59.
    std::vector<RateEntry> entries;
    for (int i = 0; i < count; ++i) {
        // Room for the five characters of HH:MM and the terminating null.
        char time[6];
        std::snprintf(time, sizeof time, "%02d:%02d", 1 + i % 20, (i * 7) % 60);
        entries.push_back(rate_entry(1 + i % 16, (i / 16) % 7, time, rate));
    }
    return entries;
}

// A sysop already standing in the rate menu, over a given set of stored schedules. The constructor
// discards what entering and the R command printed, so the first call of line returns only the
// output of its own command.
struct RateConsole {
    std::unique_ptr<bbshost::TestHost> host;
    std::string output;

    explicit RateConsole(std::vector<RateEntry> seed, std::string start = "2024-03-04 12:00:00") {
        VelkoOptions options;
        options.tagged_messages = true;
        options.seed.rates = std::move(seed);
        options.start = std::move(start);
        options.rates_follow_changes = false;  // the rates in force wait for a change minute
        options.price_plan = false;            // the console's own output only
        host = start_velko(options);
        host->log_on(0, sysop_user());
        host->enter_module(0, {}, "");
        host->send_line(0, "R");
        host->take_output(0);
    }
    // A line typed in the rate menu: what it printed.
    std::string line(const std::string &text) {
        host->send_line(0, text);
        return host->take_output(0);
    }
};

// The rates are seeded as 300, 0, 5 and expected as 0, 5, 300, which is numeric order; as text,
// 300 would come before 5. The 112 entries of rate 0 must collapse into one line.
TEST(ListRates, ListsEachRateOnceInAscendingOrder) {
    std::vector<RateEntry> seed = schedule(300, 3);
    for (const RateEntry &e : schedule(0, 112)) seed.push_back(e);
    for (const RateEntry &e : schedule(5, 1)) seed.push_back(e);
    RateConsole console(seed);
    EXPECT_EQ(console.line("L"), "<9><14><15 0><15 5><15 300><16>");
    EXPECT_EQ(console.host->session(0).substate, 13);
}

// Uses 32500, the highest rate the prompt accepts, with 32499 right beside it as a rate that must
// survive. Group 1 on day 1 also has an entry of the deleted rate, so sharing a group and day must
// not cost the others their place.
TEST(DeleteRateSchedule, RemovesEveryEntryOfTheRateAndNothingElse) {
    std::vector<RateEntry> seed = schedule(32500, 112);
    const std::vector<RateEntry> others = {rate_entry(1, 1, "08:00", 5), rate_entry(1, 1, "18:00", 300),
                                           rate_entry(2, 3, "09:00", 32499)};
    for (const RateEntry &e : others) seed.push_back(e);
    RateConsole console(seed);
    // One line carries both the command and its answer: D prints prompt 18, then the number is
    // read from the rest of the line, giving message 17 and the return to the rate menu.
    EXPECT_EQ(console.line("D 32500"), "<18><17 32500>");
    EXPECT_EQ(console.host->session(0).substate, 13);
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{"g1 d1 08:00 r5", "g1 d1 18:00 r300", "g2 d3 09:00 r32499"}));
    EXPECT_EQ(console.line("L"), "<9><14><15 5><15 300><15 32499><16>");
}

// Deleting nothing is not an error: the confirmation is the same and the stored entries stay as
// they were.
TEST(DeleteRateSchedule, ARateWithoutScheduleStillPrintsMessage17) {
    RateConsole console({rate_entry(1, 1, "08:00", 5)});
    EXPECT_EQ(console.line("D 6"), "<18><17 6>");
    EXPECT_EQ(stored_rates(), std::vector<std::string>{"g1 d1 08:00 r5"});
}

TEST(ShowRatesInForce, ShowsSixteenGroupsAndKeepsADeletedSchedulesRate) {
    // Monday 12:00: group 1 has 5 since 08:00, group 3 has 7 since Sunday.
    RateConsole console({rate_entry(1, 1, "08:00", 5), rate_entry(3, 0, "10:00", 7)});
    std::string expected = "<9><21>";
    for (int group = 1; group <= 16; ++group)
        expected += "<22 " + std::to_string(group) + " " + (group == 1 ? "5" : group == 3 ? "7" : "0") + ">";
    expected += "<23>";
    EXPECT_EQ(console.line("S"), expected);
    EXPECT_EQ(console.line("D 5"), "<18><17 5>");
    // The entry behind group 1's rate is gone from the file, but the view shows current_rates,
    // which neither a tick nor the deletion has changed here, so the text is identical.
    EXPECT_EQ(console.line("S"), expected);
    EXPECT_EQ(console.host->session(0).substate, 13);
}

}  // namespace
