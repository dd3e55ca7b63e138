// logon_test.cpp - the logon routine on the real host: class remap by
// channel group, class bar, rate notice, and the phases between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "velko/charging/logon.h"
#include "velko/core/module_data.h"

using velko_test::calls_among;
using velko_test::class_map_entry;
using velko_test::printed_messages;
using velko_test::start_velko;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;

namespace {

// Channels 0..5 are in the groups 0, 1, 2, 16, 17 and 3.
const std::vector<bbshost::ChannelRange> logon_channels = {{0, 1, 0}, {1, 1, 1}, {2, 1, 2},
                                                           {3, 1, 16}, {4, 1, 17}, {5, 1, 3}};
enum { G0 = 0, G1 = 1, G2 = 2, G16 = 3, G17 = 4, G3 = 5 };

struct LogonCase {
    const char *what;
    int16_t channel;
    const char *class_name;
    std::vector<ClassMapEntry> maps;
    std::vector<ClassSurcharge> surcharges;
    int16_t rate;                 // current_rates of the channel's group (groups 1..16)
    bool show = true;             // option 3
    int offset = 0;               // option 4
    // expected
    std::vector<bbshost::LogonCall> calls;  // (module, sub-state, result); module filled in
    std::string class_after;
    std::vector<std::string> events;  // set_user_class, turn_away_user, print_message, flush, post
    std::string figure;               // in the output when message 25 is printed
};

const std::vector<LogonCase> logon_cases = {
    {"remap", G1, "USER", {class_map_entry(1, "USER", "VIP")}, {}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "VIP", {"set_user_class VIP"}, ""},
    {"remap, the destination class is barred", G1, "USER", {class_map_entry(1, "USER", "VIP")},
     {surcharge_entry("VIP", 0, 0x0001)}, 5, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "VIP", {"set_user_class VIP", "turn_away_user 26"}, ""},
    {"remap, the class logged on with is barred, the destination is not", G1, "USER",
     {class_map_entry(1, "USER", "VIP")}, {surcharge_entry("USER", 0, 0x0001)}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "VIP", {"set_user_class VIP"}, ""},
    {"remap on another group does not apply", G2, "USER", {class_map_entry(1, "USER", "VIP")}, {}, 0,
     true, 0, {{0, 0, 0}}, "USER", {}, ""},
    {"class record without surcharge or bar, rate 0", G1, "USER", {}, {surcharge_entry("USER", 0, 0)}, 0,
     true, 0, {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3"}, ""},
    {"nothing to do", G1, "USER", {}, {surcharge_entry("VIP", 5, 0xffff)}, 0, true, 100,
     {{0, 0, 0}}, "USER", {}, ""},
    {"rate 10, surcharge 3, offset 100", G1, "USER", {}, {surcharge_entry("USER", 3, 0)}, 10, true, 100,
     {{0, 0, 1}, {0, 1, 0}}, "USER",
     {"post_channel_event 3", "print_message 25", "post_channel_event 3"}, "  152"},
    {"rate alone", G2, "USER", {}, {}, 1, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3", "print_message 25", "post_channel_event 3"}, "    4"},
    {"largest figure", G16, "VIP", {}, {surcharge_entry("VIP", 32500, 0)}, 32500, true, 32767,
     {{0, 0, 1}, {0, 1, 0}}, "VIP", {"post_channel_event 3", "print_message 25", "post_channel_event 3"}, "292767"},
    {"offset alone gives no notice", G1, "USER", {}, {surcharge_entry("USER", 0, 0)}, 0, true, 100,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3"}, ""},
    {"option off: no notice", G1, "USER", {}, {surcharge_entry("USER", 3, 0)}, 10, false, 100,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3"}, ""},
    {"option off: still barred", G1, "USER", {}, {surcharge_entry("USER", 3, 0x0001)}, 10, false, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3", "turn_away_user 26"}, ""},
    {"mask 0x0001 bars group 1", G1, "USER", {}, {surcharge_entry("USER", 0, 0x0001)}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3", "turn_away_user 26"}, ""},
    {"mask 0x0001 leaves group 16", G16, "USER", {}, {surcharge_entry("USER", 0, 0x0001)}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3"}, ""},
    {"mask 0x8000 bars group 16", G16, "USER", {}, {surcharge_entry("USER", 0, 0x8000)}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3", "turn_away_user 26"}, ""},
    {"mask 0x8000 leaves group 1", G1, "USER", {}, {surcharge_entry("USER", 0, 0x8000)}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3"}, ""},
    {"mask 0 never bars", G3, "USER", {}, {surcharge_entry("USER", 2, 0)}, 0, true, 0,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3", "print_message 25", "post_channel_event 3"}, "    8"},
    {"group 0: no remap, no bar, the surcharge alone", G0, "USER", {class_map_entry(0, "USER", "VIP")},
     {surcharge_entry("USER", 5, 0xffff)}, 0, true, 1,
     {{0, 0, 1}, {0, 1, 0}}, "USER", {"post_channel_event 3", "print_message 25", "post_channel_event 3"}, "   21"},
    {"group 0 without a class record", G0, "USER", {class_map_entry(0, "USER", "VIP")}, {}, 0, true, 0,
     {{0, 0, 0}}, "USER", {}, ""},
    {"a group beyond 16: no bar, the surcharge alone", G17, "USER", {}, {surcharge_entry("USER", 2, 0xffff)},
     0, true, 0, {{0, 0, 1}, {0, 1, 0}}, "USER",
     {"post_channel_event 3", "print_message 25", "post_channel_event 3"}, "    8"},
    {"barred with rate and surcharge: message 26 only", G2, "VIP", {}, {surcharge_entry("VIP", 9, 0x0002)}, 40,
     true, 0, {{0, 0, 1}, {0, 1, 0}}, "VIP", {"post_channel_event 3", "turn_away_user 26"}, ""},
};

// The calls of the logon that the table compares, in order; set_user_class
// shortened to its class, post_channel_event to its event.
std::vector<std::string> logon_events(const std::vector<std::string> &trace) {
    std::vector<std::string> out;
    for (const std::string &line :
         calls_among(trace, {"set_user_class", "turn_away_user", "print_message", "post_channel_event"})) {
        if (line.rfind("set_user_class", 0) == 0) {
            out.push_back(line.find(" VIP") != std::string::npos ? "set_user_class VIP" : line);
        } else if (line.rfind("post_channel_event", 0) == 0) {
            out.push_back("post_channel_event " + line.substr(line.rfind(' ') + 1));
        } else {
            out.push_back(line);
        }
    }
    return out;
}

TEST(Logon, FollowsItsStateTable) {
    for (const LogonCase &c : logon_cases) {
        VelkoOptions options;
        options.channels = logon_channels;
        options.seed.class_maps = c.maps;
        options.seed.surcharges = c.surcharges;
        options.show_logon_rate = c.show;
        options.logon_rate_offset = c.offset;
        auto host = start_velko(options);
        const int16_t group = channel_groups[c.channel];
        if (group >= 1 && group <= 16) current_rates[group] = c.rate;
        bbshost::TestUser user;
        user.user_id = "CALLER";
        user.class_name = c.class_name;
        host->trace(true);
        host->take_trace();
        const bbshost::LogonOutcome outcome = host->log_on(c.channel, user);
        const std::vector<std::string> trace = host->take_trace();
        std::vector<bbshost::LogonCall> expected_calls = c.calls;
        for (bbshost::LogonCall &call : expected_calls) call.module = velko_module_number;
        EXPECT_EQ(outcome.calls, expected_calls) << c.what;
        EXPECT_EQ(logon_events(trace), c.events) << c.what;
        const bool barred = !c.events.empty() && c.events.back() == "turn_away_user 26";
        EXPECT_EQ(outcome.turned_away, barred) << c.what;
        if (!barred) {
            EXPECT_EQ(std::string(host->account(c.channel).class_name), c.class_after) << c.what;
        }
        const std::string output = host->take_output(c.channel);
        if (!c.figure.empty()) {
            EXPECT_NE(output.find(c.figure), std::string::npos) << c.what << ": " << output;
            EXPECT_NE(output.find("1.03"), std::string::npos) << c.what;
        }
        if (barred) {
            EXPECT_NE(output.find("1.03"), std::string::npos) << c.what << ": " << output;
        }
    }
}

TEST(Logon, SubStatesOtherThanZeroAndOneDoNothing) {
    VelkoOptions options;
    options.seed.surcharges = {surcharge_entry("USER", 3, 0x0001)};
    auto host = start_velko(options);
    current_rates[1] = 10;
    host->log_on(0, {});
    for (int16_t substate : {2, 11, -1, 24}) {
        host->session(0).substate = substate;
        host->trace(true);
        host->take_trace();
        current_channel = 0;
        current_user = &host->session(0);
        current_account = &host->account(0);
        EXPECT_EQ(logon_routine(), 0) << substate;
        EXPECT_EQ(host->session(0).substate, substate);
        EXPECT_EQ(logon_events(host->take_trace()), std::vector<std::string>{}) << substate;
    }
}

TEST(Logon, MinuteFigureIsFourTimesRateAndSurchargePlusOffsetInFiveColumns) {
    struct Case {
        int16_t rate, surcharge, offset;
        const char *text;
    };
    const Case cases[] = {{10, 3, 100, "  152"},      {0, 1, 0, "    4"},     {32500, 32500, 32767, "292767"},
                          {1, 0, 0, "    4"},         {2500, 0, 0, "10000"},   {-5, 30, 0, "  100"}};
    for (const Case &c : cases) {
        char text[32];
        format_minute_figure(c.rate, c.surcharge, c.offset, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.rate << " " << c.surcharge << " " << c.offset;
    }
}

}  // namespace
