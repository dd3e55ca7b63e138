// form_callbacks_test.cpp - the three forms seen through the host's trace:
// the order of each launch's calls, the record file each field check and
// completion selects for itself whatever another routine left current, and
// event 3 for the sysop's own channel after each completion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/modules/routine_call.h"
#include "form_session.h"
#include "velko/forms/class_form.h"
#include "velko/forms/form_templates.h"
#include "velko/forms/group_form.h"
#include "velko/forms/rate_form.h"

using velko_test::calls_among;
using velko_test::class_map_entry;
using velko_test::FormSession;
using velko_test::rate_entry;
using velko_test::stored_class_maps;
using velko_test::stored_rates;
using velko_test::stored_surcharges;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;

namespace {

// Not channel 0, so that a call naming the wrong channel shows.
const int16_t sysop_channel = 3;

// Selections are kept together with the calls that work on the current record file, so the
// filtered trace tells which file each of those calls went to.
const std::vector<std::string> record_calls = {"select_record_file", "get_record", "insert_record",
                                               "delete_record", "query_record", "get_record_at"};

// The trace of FN, run with the trace on.
template <typename Fn>
std::vector<std::string> traced(bbshost::TestHost &host, Fn fn) {
    // The trace is switched on and emptied before fn runs and switched off afterwards, so calls
    // made between two uses do not leak into the next result.
    host.trace(true);
    host.take_trace();
    fn();
    std::vector<std::string> trace = host.take_trace();
    host.trace(false);
    return trace;
}

VelkoOptions stored_data() {
    VelkoOptions options;
    // Price plans off: the completions' own selections only (the plans a
    // save hands over again: schedule_change_test.cpp).
    options.price_plan = false;
    // Rates 5 and 7 exist and 6 and 9 do not, which the overwrite check and the rate completion
    // build on. Group 1 has two times on the same day, so a save that replaced records by group
    // and day would lose one.
    options.seed.rates = {rate_entry(1, 1, "08:00", 5), rate_entry(2, 3, "18:00", 5), rate_entry(1, 1, "09:00", 7)};
    // The record of group 4 is there to show that saving group 3 leaves other groups alone.
    options.seed.class_maps = {class_map_entry(3, "USER", "VIP"), class_map_entry(4, "GUEST", "VIP")};
    options.seed.surcharges = {surcharge_entry("USER", 9, 0x0003)};
    return options;
}

TEST(FormLaunch, EachFormCallsTheHostInTheOrderOfItsLaunch) {
    FormSession session(stored_data(), sysop_channel);
    // Each form loads with the common size, that of the largest form, and not with its own.
    const std::string load = "form_load " + std::to_string(form_answer_size);
    struct Case {
        const char *line;  // typed in the main menu
        std::vector<std::string> calls;
    };
    // The class form selects no record file at launch, as its rows come from class_table. The
    // other two must select theirs before form_room.
    const Case cases[] = {
        {"R A", {"end_input", "select_record_file VELKOATE.DAT", "form_room 28 1", load, "form_background", "form_run"}},
        {"R E 5",
         {"end_input", "select_record_file VELKOATE.DAT", "form_room 28 1", load, "form_background", "form_run"}},
        {"C 3", {"end_input", "select_record_file VELKOCLS.DAT", "form_room 29 1", load, "form_background", "form_run"}},
        {"R R", {"end_input", "form_prelude", "form_room 30 1", load, "form_background", "form_run"}},
    };
    for (const Case &c : cases) {
        // 11 is the main menu's substate. It is set again for each case because the launch before
        // it has moved the session on.
        session.host->session(sysop_channel).substate = 11;
        const std::vector<std::string> trace = traced(*session.host, [&] { session.open(c.line); });
        EXPECT_EQ(calls_among(trace, {"end_input", "form_prelude", "select_record_file", "form_room", "form_load",
                                      "form_background", "form_run"}),
                  c.calls)
            << c.line;
        // Ends the form without its completion, so that the next line can open another one on the
        // same channel.
        bbshost::abandon_form(sysop_channel);
    }
}

// A check that relied on the current file would look up the rate in whichever file another routine
// used last. Each case therefore selects a wrong file first and expects the check to select its
// own.
TEST(FormCallbacks, TheRateChecksSelectTheRateFileWhateverIsCurrent) {
    FormSession session(stored_data(), sysop_channel);
    session.open("R A");
    const std::string overwrite = "You will OVERWRITE the existing RATE Schedule.";
    struct Case {
        RECORD_FILE *current;  // made current just before the check
        const char *name;
        int16_t field;
        const char *answer;
        int16_t verdict;
        std::string error;
    };
    // Rates 5 and 7 are stored and 6 is not, yet all three give verdict -2; the warning text alone
    // tells them apart. Fields 1 and 112 are time fields, and the file is selected for those too.
    const Case cases[] = {
        {&class_map_file, "VELKOCLS.DAT", 0, "7", -2, overwrite},
        {&surcharge_file, "VELKOCS.DAT", 0, "5", -2, overwrite},
        {&host_class_file, "CLASSES.DAT", 0, "    7", -2, overwrite},
        {&class_map_file, "VELKOCLS.DAT", 0, "6", -2, ""},
        {&surcharge_file, "VELKOCS.DAT", 1, "08:00", -1, ""},
        {&class_map_file, "VELKOCLS.DAT", 112, "24:00", -3, "Invalid Time Input Format: XX:XX"},
    };
    for (const Case &c : cases) {
        int16_t verdict = 0;
        const std::vector<std::string> trace = traced(*session.host, [&] {
            // Runs the check as the host would for channel 3, with the selection of the wrong file
            // inside the same call so that nothing comes between the two.
            bbshost::call_for_channel(sysop_channel, [&] {
                select_record_file(*c.current);
                // The check receives a writable copy, as it may change the answer. Clearing 16
                // bytes and copying at most 15 keeps it terminated.
                char answer[16];
                std::memset(answer, 0, sizeof answer);
                std::strncpy(answer, c.answer, sizeof answer - 1);
                // Clears the text of the previous case; otherwise an old warning could pass for a
                // new one, or spoil a case that expects none.
                std::memset(form_error_text, 0, sizeof form_error_text);
                verdict = check_rate_field(c.field, answer);
            });
        });
        const std::string where = std::string(c.name) + " " + std::to_string(c.field) + " \"" + c.answer + "\"";
        EXPECT_EQ(verdict, c.verdict) << where;
        EXPECT_EQ(std::string(form_error_text), c.error) << where;
        const std::vector<std::string> calls = calls_among(trace, record_calls);
        // Must be fatal, since the next two lines read calls[0] and calls[1].
        ASSERT_GE(calls.size(), 2u) << where;
        // The first selection is the test's own, and the second, before any lookup, has to be the
        // check's.
        EXPECT_EQ(calls[0], std::string("select_record_file ") + c.name) << where;
        EXPECT_EQ(calls[1], "select_record_file VELKOATE.DAT") << where;
    }
}

// The completion is called directly instead of through SAVE, so that the class-map file is certain
// to be current when it begins.
TEST(FormCallbacks, TheRateCompletionSelectsTheRateFileItself) {
    FormSession session(stored_data(), sysop_channel);
    session.open("R A");
    ASSERT_TRUE(session.set(0, "9"));
    ASSERT_TRUE(session.set(rate_form_time_field(2, 4), "07:15"));
    // A record written without a new selection would end up in the class-map file, so its contents
    // are compared before and after.
    const std::vector<std::string> maps_before = stored_class_maps();
    // The completion as the host calls it, with the class-map file current.
    const std::vector<std::string> trace = traced(*session.host, [&] {
        bbshost::call_for_channel(sysop_channel, [] {
            select_record_file(class_map_file);
            finish_rate_form(1);
        });
    });
    const std::vector<std::string> selects = calls_among(trace, {"select_record_file"});
    // The second selection of VELKOATE.DAT is the resolution of the rates in
    // force after the save (option 6, yes as shipped).
    EXPECT_EQ(selects, (std::vector<std::string>{"select_record_file VELKOCLS.DAT", "select_record_file VELKOATE.DAT",
                                                 "select_record_file VELKOATE.DAT"}));
    // The save adds one record, group 2 on day 4 at 07:15 with rate 9, and leaves the three stored
    // ones as they were.
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{"g1 d1 08:00 r5", "g1 d1 09:00 r7", "g2 d3 18:00 r5",
                                                        "g2 d4 07:15 r9"}));
    EXPECT_EQ(stored_class_maps(), maps_before);
}

// Looking up a class changes the current file, so one selection at the start of the completion is
// not enough: without another before each insert, the map would go to the host's class file.
TEST(FormCallbacks, TheGroupCompletionSelectsTheClassMapFileBeforeEachInsert) {
    FormSession session(stored_data(), sysop_channel);
    session.open("C 3");
    // Fields 1 and 2 make the first pair and 3 and 4 the second, giving GUEST->SYSOP and
    // VIP->USER. They replace USER->VIP, which group 3 had before.
    ASSERT_TRUE(session.set(1, "GUEST"));
    ASSERT_TRUE(session.set(2, "SYSOP"));
    ASSERT_TRUE(session.set(3, "vip"));
    ASSERT_TRUE(session.set(4, "USER"));
    // Moving to the last field happens outside the trace, so the checks on the way there are not
    // mixed with the calls of the completion.
    ASSERT_TRUE(session.go_to(41));
    const std::vector<std::string> trace =
        traced(*session.host, [&] { bbshost::form_choose(sysop_channel, "SAVE"); });
    const std::vector<std::string> calls = calls_among(trace, record_calls);
    // The check of DONE leaves the host's class file current; the completion
    // selects the class-map file first, and again before each insert, after
    // the class lookups in the host's class file.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"select_record_file CLASSES.DAT", "get_record 0 5",
                                        "select_record_file VELKOCLS.DAT"}));
    int inserts = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] != "insert_record") continue;
        ++inserts;
        std::vector<std::string> selects_before;
        // Walks back from the insert and collects the two nearest selections, the latest first.
        // The condition compares j before lowering it, so the walk starts at i - 1, ends with
        // index 0 and never wraps the unsigned index.
        for (size_t j = i; j-- > 0 && selects_before.size() < 2;) {
            if (calls[j].rfind("select_record_file ", 0) == 0) selects_before.push_back(calls[j]);
        }
        // The selection has to be the record call directly before the insert, with no lookup in
        // between.
        EXPECT_EQ(calls[i - 1], "select_record_file VELKOCLS.DAT") << i;
        EXPECT_EQ(selects_before, (std::vector<std::string>{"select_record_file VELKOCLS.DAT",
                                                            "select_record_file CLASSES.DAT"}))
            << i;
    }
    // The loop would also pass if nothing were inserted, so the number is checked too: one insert
    // for each of the two pairs.
    EXPECT_EQ(inserts, 2);
    EXPECT_EQ(stored_class_maps(), (std::vector<std::string>{"g3 GUEST->SYSOP", "g3 VIP->USER", "g4 GUEST->VIP"}));
}

TEST(FormCallbacks, TheClassCompletionSelectsTheSurchargeFileItself) {
    FormSession session(stored_data(), sysop_channel);
    session.open("R R");
    // Row 0 holds USER with surcharge 9 and mask 0x0003. Changing the class alone lets the stored
    // result show that the other two values are carried over.
    ASSERT_TRUE(session.set(0, "vip"));
    // On the way to DONE every CLASS check selects the host's class file.
    const std::vector<std::string> on_the_way = traced(*session.host, [&] { ASSERT_TRUE(session.go_to(45)); });
    const std::vector<std::string> selects_before = calls_among(on_the_way, {"select_record_file"});
    ASSERT_FALSE(selects_before.empty());
    EXPECT_EQ(selects_before.back(), "select_record_file CLASSES.DAT");
    const std::vector<std::string> trace =
        traced(*session.host, [&] { bbshost::form_choose(sysop_channel, "SAVE"); });
    const std::vector<std::string> calls = calls_among(trace, record_calls);
    ASSERT_FALSE(calls.empty());
    // Unlike in the group form, the first record call after the choice is already the completion's
    // own selection.
    EXPECT_EQ(calls.front(), "select_record_file VELKOCS.DAT");
    // One selection is enough here, as the completion looks up no class between its writes.
    EXPECT_EQ(calls_among(calls, {"select_record_file"}), std::vector<std::string>{"select_record_file VELKOCS.DAT"});
    EXPECT_EQ(stored_surcharges(), std::vector<std::string>{"VIP s9 m0003"});
}

// The expected calls fall into two parts around the event: what the completion prints, then the
// menu or prompt that follows it. Both appear in one trace because the event is handled before
// form_choose returns.
TEST(FormCompletion, PostsEvent3ForTheSysopsChannelAndTheMenuFollows) {
    FormSession session(VelkoOptions{}, sysop_channel);
    // The 3 of flush_output is the sysop's channel, so a menu sent to another channel fails the
    // comparison.
    const std::vector<std::string> rate_menu = {"begin_commands", "print_message 9", "print_message 12",
                                                "print_message 13", "flush_output 3"};
    const std::vector<std::string> group_prompt = {"begin_commands", "print_message 24", "flush_output 3"};
    // The head is taken by value, so the tail can be appended to the copy and returned as one
    // list.
    auto then = [](std::vector<std::string> head, const std::vector<std::string> &tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char *line;  // typed in the main menu
        int done_field;
        const char *choice;
        std::vector<std::string> calls;  // from the choice on
        int16_t substate;
    };
    // Channel 3 and event 3 happen to be the same number here, so this text cannot show the two
    // arguments being swapped.
    const std::string event = "post_channel_event 3 3";
    // Saving the rate form prints message 27 before the event and quitting prints nothing. The
    // group and class forms print message 9 either way, so for them the trace does not tell SAVE
    // from QUIT.
    const Case cases[] = {
        {"R E 5", 113, "SAVE", then({"print_message 27", event}, rate_menu), 13},  // option 6 yes
        {"R E 5", 113, "QUIT", then({event}, rate_menu), 13},
        {"C 3", 41, "SAVE", then({"print_message 9", event}, group_prompt), 24},
        {"C 3", 41, "QUIT", then({"print_message 9", event}, group_prompt), 24},
        {"R R", 45, "SAVE", then({"print_message 9", event}, rate_menu), 13},
        {"R R", 45, "QUIT", then({"print_message 9", event}, rate_menu), 13},
    };
    for (const Case &c : cases) {
        const std::string where = std::string(c.line) + " " + c.choice;
        // The group form ends in substate 24 and the others in 13, so each case is put back in the
        // main menu before its line is typed.
        session.host->session(sysop_channel).substate = 11;
        session.open(c.line);
        ASSERT_TRUE(session.go_to(c.done_field)) << where;
        const std::vector<std::string> trace =
            traced(*session.host, [&] { bbshost::form_choose(sysop_channel, c.choice); });
        EXPECT_EQ(calls_among(trace, {"print_message", "post_channel_event", "begin_commands", "flush_output"}), c.calls)
            << where;
        EXPECT_FALSE(bbshost::form_running(sysop_channel)) << where;
        // Session records are packed: their words are read by value.
        const SessionRecord &record = session.host->session(sysop_channel);
        const int16_t state = record.state, substate = record.substate;
        EXPECT_EQ(state, velko_module_number) << where;
        EXPECT_EQ(substate, c.substate) << where;
        // Discards the output of this case so that it does not pile up on the channel for the next
        // one.
        session.host->take_output(sysop_channel);
    }
}

}  // namespace
