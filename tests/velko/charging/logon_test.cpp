// logon_test.cpp - the logon routine on the real host: class remap by
// channel group, class bar, rate notice, and the phases between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/modules/routine_call.h"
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
// Each name gives the group, but its value is the channel that lies in it: G16 is channel 3, not
// 16. The values must follow the order of logon_channels.
enum { G0 = 0, G1 = 1, G2 = 2, G16 = 3, G17 = 4, G3 = 5 };

// One logon from start to end. The rows are initialised by position, so a new field has to be
// added at the same place in every row, or at the end with a default.
struct LogonCase {
    const char *what;
    int16_t channel;
    const char *class_name;
    std::vector<ClassMapEntry> maps;
    std::vector<ClassSurcharge> surcharges;
    // Ignored for channels in group 0 or 17, where the test does not write a rate.
    int16_t rate;                 // current_rates of the channel's group (groups 1..16)
    bool show = true;             // option 3
    // Added to the figure in the notice, but not a reason to give one: with rate and surcharge
    // both 0 no message is printed.
    int offset = 0;               // option 4
    // expected
    std::vector<bbshost::LogonCall> calls;  // (module, sub-state, result); module filled in
    // Compared only for callers who are let in.
    std::string class_after;
    std::vector<std::string> events;  // set_user_class, turn_away_user, print_message, flush, post
    // Searched for as a part of the output, leading blanks included, so the width of the column is
    // checked too.
    std::string figure;               // in the output when message 25 is printed
};

// A logon with something to do takes two calls: sub-state 0 returns 1, then sub-state 1 returns 0.
// With nothing to do the single call at 0 returns 0. The figure is four times rate plus surcharge,
// plus the offset: (10 + 3) * 4 + 100 = 152. Group g is barred by bit g - 1 of the mask, so 0x0001
// is group 1, 0x0002 group 2 and 0x8000 group 16. After a remap the bar is judged by the new
// class, not by the one logged on with.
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
        // A move to VIP loses its other arguments, which the table does not compare. A move to any
        // other class keeps its whole line and so fails the comparison.
        if (line.rfind("set_user_class", 0) == 0) {
            out.push_back(line.find(" VIP") != std::string::npos ? "set_user_class VIP" : line);
        } else if (line.rfind("post_channel_event", 0) == 0) {
            // The text after the last blank is the event, so "post_channel_event 1 3" becomes
            // "post_channel_event 3" and one expected list serves every channel.
            out.push_back("post_channel_event " + line.substr(line.rfind(' ') + 1));
        } else {
            out.push_back(line);
        }
    }
    return out;
}

// Here the host drives the routine through a whole logon, so the sequence of sub-states is tested
// together with its effects. Each row gets a fresh host, because maps, surcharges and options are
// read from what it is started with.
TEST(Logon, FollowsItsStateTable) {
    for (const LogonCase &c : logon_cases) {
        VelkoOptions options;
        options.channels = logon_channels;
        options.seed.class_maps = c.maps;
        options.seed.surcharges = c.surcharges;
        options.show_logon_rate = c.show;
        options.logon_rate_offset = c.offset;
        auto host = start_velko(options);
        // The group is taken from the module's own table, as set up from logon_channels. The rate
        // must be written after start-up and before the logon, which reads it.
        const int16_t group = channel_groups[c.channel];
        if (group >= 1 && group <= 16) current_rates[group] = c.rate;
        bbshost::TestUser user;
        user.user_id = "CALLER";
        user.class_name = c.class_name;
        host->trace(true);
        // Emptied so that the calls of start-up do not mix with those of the logon.
        host->take_trace();
        const bbshost::LogonOutcome outcome = host->log_on(c.channel, user);
        const std::vector<std::string> trace = host->take_trace();
        std::vector<bbshost::LogonCall> expected_calls = c.calls;
        // The module number is known only once the host has started, so it is filled into a copy
        // and the shared table stays unchanged.
        for (bbshost::LogonCall &call : expected_calls) call.module = velko_module_number;
        EXPECT_EQ(outcome.calls, expected_calls) << c.what;
        EXPECT_EQ(logon_events(trace), c.events) << c.what;
        // Derived from the last expected event, because a refusal ends the logon: no notice may
        // follow it, even with a rate and a surcharge set.
        const bool barred = !c.events.empty() && c.events.back() == "turn_away_user 26";
        EXPECT_EQ(outcome.turned_away, barred) << c.what;
        if (!barred) {
            EXPECT_EQ(std::string(host->account(c.channel).class_name), c.class_after) << c.what;
        }
        const std::string output = host->take_output(c.channel);
        // Rows without a figure do not search the output; that no notice was printed is already
        // shown by their event list.
        if (!c.figure.empty()) {
            EXPECT_NE(output.find(c.figure), std::string::npos) << c.what << ": " << output;
            EXPECT_NE(output.find("1.03"), std::string::npos) << c.what;
        }
        if (barred) {
            EXPECT_NE(output.find("1.03"), std::string::npos) << c.what << ": " << output;
        }
    }
}

// The logon routine called straight, as the host calls it for a logged-on
// user, with the sub-state it is entered with: what it returns, the sub-state
// it leaves behind and every host call it makes, in order.
struct DirectCase {
    // Inputs come first, then the expected results. As show has a default but is followed by
    // fields without one, each row has to spell it out.
    const char *what;
    int16_t channel;      // 0, 1, 2: groups 0, 1, 2
    const char *class_name;
    int16_t substate;     // on entry
    int16_t rate;         // current_rates of the channel's group
    bool show = true;     // option 3
    // expected
    int16_t result;
    // Entering at 0 and returning 1 leaves 1 behind, ready for the second call. In every other
    // case the sub-state stays as it was on entry, unknown values such as 24 or -1 included.
    int16_t substate_after;
    // Compared as a whole list, so an extra, missing or misplaced call fails. Only names in
    // logon_services are seen; a service the routine newly calls has to be added there to be
    // checked.
    std::vector<std::string> calls;  // the module's calls of the host, in order
};

// The services a logon may call; set_user_class itself looks the account's
// channel up, a call of the host's own that is left out.
const std::vector<std::string> logon_services = {
    "select_message_file", "select_record_file", "get_record",    "query_record",   "record_position",
    "get_record_at",       "insert_record",      "delete_record", "set_user_class", "post_channel_event",
    "turn_away_user",      "print_message",      "flush_output"};

// One host serves all cases, so each case sets the class, rate, option and sub-state anew before
// its call.
TEST(Logon, CalledStraightLeavesTheSubStateOfItsTableAndCallsTheHostInOrder) {
    VelkoOptions options;
    options.channels = {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}};
    options.classes = {{"USER", false}, {"VIP", false}, {"SYSOP", false}, {"GUEST", false},
                       {"BARRED", false}, {"PLAIN", false}};
    // USER is moved to VIP on group 1, GUEST on group 0 (never applied);
    // BARRED is refused on group 1; PLAIN has a record without surcharge or
    // bar; VIP has a surcharge; GUEST and SYSOP have no record.
    options.seed.class_maps = {class_map_entry(1, "USER", "VIP"), class_map_entry(0, "GUEST", "VIP")};
    // BARRED has a surcharge as well as a bar on group 1. The same class is therefore refused on
    // channel 1 but gets a notice on channel 2, where the rate is 0 and the surcharge of 5 is the
    // only reason for it.
    options.seed.surcharges = {surcharge_entry("BARRED", 5, 0x0001), surcharge_entry("PLAIN", 0, 0),
                               surcharge_entry("VIP", 3, 0)};
    options.logon_rate_offset = 0;
    // With the price plan off the calls are exactly these; with it on a
    // plan's lookups follow (price_plan_test.cpp).
    options.price_plan = false;
    auto host = start_velko(options);

    // The expected trace lines are named here so that the cases read as steps. Each lookup follows
    // the selection of its own file, and the two differ in their first figure, 1 for the class
    // maps and 0 for the surcharges.
    const std::string message_file = "select_message_file velko.mcv";
    const std::string class_maps = "select_record_file VELKOCLS.DAT";
    const std::string surcharges = "select_record_file VELKOCS.DAT";
    const std::string map_lookup = "get_record 1 5";
    const std::string class_lookup = "get_record 0 5";
    // At sub-state 0 the class map is tried first, and a match on the channel's group ends the
    // call before the surcharge file is touched. Without a match, a class record or a rate above 0
    // posts event 3 and returns 1. At sub-state 1 only the surcharge file is read, and the bar is
    // decided before the notice. Any other sub-state selects the message file and does nothing
    // more.
    const std::vector<DirectCase> cases = {
        {"remap", 1, "USER", 0, 9, true, 1, 1,
         {message_file, class_maps, map_lookup, "set_user_class 1 VIP 1 77"}},
        {"a map entry of group 0 is no remap", 0, "GUEST", 0, 0, true, 0, 0,
         {message_file, class_maps, map_lookup, surcharges, class_lookup}},
        {"no remap, a class record", 1, "PLAIN", 0, 0, true, 1, 1,
         {message_file, class_maps, map_lookup, surcharges, class_lookup, "post_channel_event 1 3"}},
        {"no remap, a rate", 2, "GUEST", 0, 7, true, 1, 1,
         {message_file, class_maps, map_lookup, surcharges, class_lookup, "post_channel_event 2 3"}},
        {"no remap, no record, rate 0", 1, "GUEST", 0, 0, true, 0, 0,
         {message_file, class_maps, map_lookup, surcharges, class_lookup}},
        {"barred", 1, "BARRED", 1, 9, true, 0, 1, {message_file, surcharges, class_lookup, "turn_away_user 26"}},
        {"not barred on another group: the notice", 2, "BARRED", 1, 0, true, 0, 1,
         {message_file, surcharges, class_lookup, "print_message 25", "flush_output 2", "post_channel_event 2 3"}},
        {"the surcharge alone: the notice", 1, "VIP", 1, 0, true, 0, 1,
         {message_file, surcharges, class_lookup, "print_message 25", "flush_output 1", "post_channel_event 1 3"}},
        {"nothing to announce", 1, "PLAIN", 1, 0, true, 0, 1, {message_file, surcharges, class_lookup}},
        {"option off", 2, "GUEST", 1, 7, false, 0, 1, {message_file, surcharges, class_lookup}},
        {"sub-state 2", 1, "BARRED", 2, 9, true, 0, 2, {message_file}},
        {"sub-state 11", 1, "USER", 11, 9, true, 0, 11, {message_file}},
        {"sub-state 24", 1, "VIP", 24, 9, true, 0, 24, {message_file}},
        {"sub-state -1", 2, "PLAIN", -1, 9, true, 0, -1, {message_file}},
    };
    bbshost::TestUser user;
    user.user_id = "CALLER";
    user.class_name = "SYSOP";  // no map and no record: the host's own logon leaves it be
    // A value easy to recognise: it must come back as the last argument of set_user_class, which
    // shows that a remap passes the account word on.
    user.account_word = 77;
    for (const DirectCase &c : cases) {
        // A channel keeps its caller from case to case. Only one that is no longer at the menu, as
        // after a refusal, is logged on again.
        if (host->session(c.channel).status != SESSION_MENU) host->log_on(c.channel, user);
        AccountRecord &account = host->account(c.channel);
        // The class is put in after the logon, since logging on with it would already apply the
        // remap or the bar that the direct call is to show. Clearing the field and copying one
        // character less than its size keeps the closing zero.
        std::memset(account.class_name, 0, sizeof account.class_name);
        std::strncpy(account.class_name, c.class_name, sizeof account.class_name - 1);
        current_rates[channel_groups[c.channel]] = c.rate;
        // Channel 0 is in group 0, so the line above can write entry 0; it is set back to 0 for
        // every case.
        current_rates[0] = 0;
        // The module's own switch is written directly, because the option is read at start-up and
        // the host is not restarted between cases.
        show_logon_rate = c.show ? 1 : 0;
        // Drops what the logon printed, so the searches below see only the output of the direct
        // call.
        host->take_output(c.channel);
        // No case expects -99, so a routine that was never run cannot pass by chance.
        int16_t result = -99;
        int16_t substate_after = -99;
        std::string class_after;
        std::vector<std::string> calls;
        // current_user and current_account are used only inside this call, where they stand for
        // the given channel. What the checks need is copied out before it ends.
        bbshost::call_for_channel(c.channel, [&] {
            current_user->substate = c.substate;
            host->trace(true);
            host->take_trace();
            result = logon_routine();
            // The trace is taken straight after the routine returns, before anything else can add
            // to it.
            calls = calls_among(host->take_trace(), logon_services);
            host->trace(false);
            substate_after = current_user->substate;
            class_after = current_account->class_name;
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(substate_after, c.substate_after) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        const bool noticed = std::find(c.calls.begin(), c.calls.end(), "print_message 25") != c.calls.end();
        const std::string output = host->take_output(c.channel);
        if (noticed) {
            EXPECT_NE(output.find("1.03"), std::string::npos) << c.what << ": " << output;
        }
        // The whole line is compared, so this holds only for the remap on channel 1. In all other
        // cases the class must be the one put in before the call.
        const bool remapped = std::find(c.calls.begin(), c.calls.end(), "set_user_class 1 VIP 1 77") != c.calls.end();
        EXPECT_EQ(class_after, remapped ? "VIP" : c.class_name) << c.what;
        // Every case expects at least the selection of the message file, so the list is never
        // empty and its last entry can be read. Without a refusal the session must still be at the
        // menu, whatever sub-state the routine was entered with.
        if (c.calls.back() == "turn_away_user 26") {
            EXPECT_NE(output.find("1.03"), std::string::npos) << c.what << ": " << output;
        } else {
            const int16_t status = host->session(c.channel).status;  // a packed record: read by value
            EXPECT_EQ(status, SESSION_MENU) << c.what;
        }
    }
}

TEST(Logon, MinuteFigureIsFourTimesRateAndSurchargePlusOffsetInFiveColumns) {
    struct Case {
        int16_t rate, surcharge, offset;
        const char *text;
    };
    // Five columns are a minimum: 4 is padded to "    4", 10000 fills them exactly, and (32500 +
    // 32500) * 4 + 32767 = 292767 is written in full with six digits. A negative rate is added
    // before multiplying: (-5 + 30) * 4 = 100.
    const Case cases[] = {{10, 3, 100, "  152"},      {0, 1, 0, "    4"},     {32500, 32500, 32767, "292767"},
                          {1, 0, 0, "    4"},         {2500, 0, 0, "10000"},   {-5, 30, 0, "  100"}};
    for (const Case &c : cases) {
        char text[32];
        format_minute_figure(c.rate, c.surcharge, c.offset, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.rate << " " << c.surcharge << " " << c.offset;
    }
}

}  // namespace
