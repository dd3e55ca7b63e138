// startup_test.cpp - start-up and shutdown of the module on the real host:
// the order of the service calls, the module record, the title, the form
// answer area and the first tick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "velko/charging/logon.h"
#include "velko/console/input_routine.h"
#include "velko/core/module_data.h"
#include "velko/core/module_shutdown.h"
#include "velko/forms/form_templates.h"

using velko_test::calls_among;
using velko_test::calls_named;
using velko_test::start_velko;
using velko_test::VelkoOptions;

namespace {

// The trace is cut down to calls with these names before it is compared. A start-up step that uses
// another service stays invisible to the order test until its name is added here as well as to the
// expected list.
const std::vector<std::string> startup_services = {
    "module_title", "register_module", "open_message_file", "open_record_file", "yes_no_option",
    "numeric_option", "form_room", "reserve_form_space", "select_record_file", "get_record",
    "query_record", "record_position", "get_record_at", "schedule_call"};

// Start-up runs with the trace on, and the filtered calls are compared in two parts: a fixed head,
// and a rest whose length follows from the number of groups and tries.
TEST(Startup, CallsTheHostInTheOrderOfItsSteps) {
    VelkoOptions options;
    options.trace = true;
    // Two surcharge records give the load of class_table both a first record and a following one,
    // so both lookups on VELKOCS.DAT appear in the expected head.
    options.seed.surcharges = {velko_test::surcharge_entry("USER", 1, 0),
                               velko_test::surcharge_entry("VIP", 2, 0)};
    auto host = start_velko(options);
    std::vector<std::string> calls = calls_among(host->take_trace(), startup_services);
    // The size is read after start-up, so the expected reservation follows the shipped screens.
    // Whether the value itself is right is checked by FormAnswerSizeIsTheLargestOfTheThreeForms.
    const int16_t size = form_answer_size;
    const std::vector<std::string> expected_head = {
        "module_title VELKO.MDF",
        "register_module VELKO Time Charging",
        "open_message_file velko.mcv",
        "open_record_file VELKOATE.DAT 12",
        "open_record_file VELKOCLS.DAT 34",
        "open_record_file VELKOCS.DAT 20",
        "yes_no_option 3",
        "numeric_option 4 0 32767",
        "yes_no_option 5",
        "yes_no_option 6",
        "yes_no_option 7",
        "yes_no_option 31",
        "form_room 28 0",
        "form_room 29 0",
        "form_room 30 0",
        "reserve_form_space " + std::to_string(size),
        // class_table: the first record with an empty name, then the next.
        "select_record_file VELKOCS.DAT",
        "get_record 0 9",
        "query_record 56",
        "record_position",
        "get_record_at 0",
        "query_record 56",
        // the rates in force, from the rate file
        "select_record_file VELKOATE.DAT",
    };
    // This has to stop the test, because the iterator arithmetic below would run past the end of a
    // shorter list.
    ASSERT_GE(calls.size(), expected_head.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected_head.size()),
              expected_head);
    // No schedules: every group makes all eight tries of the resolution.
    const std::vector<std::string> rest(calls.begin() + expected_head.size(), calls.end());
    // 16 groups times 8 tries make 128 lookups, and the final schedule_call makes 129 entries. The
    // fatal check also keeps rest.back() from being called on an empty list.
    ASSERT_EQ(rest.size(), 16u * 8u + 1u);
    // The bound i + 1 < rest.size() leaves out the last entry, which is the schedule_call compared
    // after the loop.
    for (size_t i = 0; i + 1 < rest.size(); ++i) EXPECT_EQ(rest[i], "get_record 5 11") << i;
    EXPECT_EQ(rest.back(), "schedule_call 15");
    // Start-up only schedules the first tick and does not run it, so the phase is still 0.
    EXPECT_EQ(tick_phase, 0);
}

// The record is compared with the routines' own addresses, so a routine placed in the wrong slot
// fails here even if start-up runs through.
TEST(Startup, ModuleRecordHoldsTheRoutinesOfItsSlots) {
    auto host = start_velko();
    EXPECT_EQ(velko_module_record.logon, logon_routine);
    EXPECT_EQ(velko_module_record.input, input_routine);
    EXPECT_EQ(velko_module_record.status, default_status_routine);
    // Slots 3 to 7 are expected to be null. Giving one of them a routine means changing its line
    // here too.
    EXPECT_EQ(velko_module_record.slot3, nullptr);
    EXPECT_EQ(velko_module_record.slot4, nullptr);
    EXPECT_EQ(velko_module_record.slot5, nullptr);
    EXPECT_EQ(velko_module_record.slot6, nullptr);
    EXPECT_EQ(velko_module_record.slot7, nullptr);
    EXPECT_EQ(velko_module_record.shutdown, shutdown_routine);
    // Only a lower bound is checked, so the test does not depend on which number the module
    // receives.
    EXPECT_GE(velko_module_number, 1);
}

TEST(Startup, TitleIsCutToTwentyFourCharacters) {
    struct Case {
        std::string title;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"VELKO", "VELKO"},
        {"VELKO Time Charging 1234", "VELKO Time Charging 1234"},        // exactly 24
        {"VELKO Time Charging 12345", "VELKO Time Charging 1234"},       // 25
        {"VELKO Time Charging Module of the Host", "VELKO Time Charging Modu"},
    };
    // The title is taken over during start-up, so each case needs a host of its own.
    for (const Case &c : cases) {
        VelkoOptions options;
        options.title = c.title;
        auto host = start_velko(options);
        EXPECT_EQ(std::string(velko_module_record.title), c.expected) << c.title;
        // The string comparison stops at the first zero, which for "VELKO" comes after five
        // characters. The last byte of the array is therefore checked separately.
        EXPECT_EQ(velko_module_record.title[MODULE_TITLE_SIZE - 1], '\0');
    }
}

// Both kinds of close call are filtered together, so the comparison covers the order between them
// and not just the order of the record files.
TEST(Shutdown, ClosesTheRecordFilesInOpeningOrderThenTheMessageFile) {
    VelkoOptions options;
    options.trace = true;
    auto host = start_velko(options);
    // Empties the trace of the start-up calls, so that what is taken after shutdown comes from
    // shutdown alone.
    host->take_trace();
    host->shutdown();
    EXPECT_EQ(calls_among(host->take_trace(), {"close_record_file", "close_message_file"}),
              (std::vector<std::string>{"close_record_file VELKOATE.DAT",
                                        "close_record_file VELKOCLS.DAT",
                                        "close_record_file VELKOCS.DAT",
                                        "close_message_file velko.mcv"}));
}

// The three answer sizes as the host's form_room gives them in mode 0.
std::vector<int16_t> host_form_sizes() {
    // The form numbers 28 to 30 refer to the current message file, so the module's own file is
    // selected first. The sizes come back in the order rate, group, class, which is the order the
    // indexes in Case::equal rely on.
    select_message_file(velko_message_file);
    return {form_room(28, rate_form_template.chars, 0), form_room(29, group_form_template.chars, 0),
            form_room(30, class_form_template.chars, 0)};
}

// A rate screen with every field one column wide but RATE (5) and the first
// WIDE_TIMES time fields (2): its answer area is 851 + 4 + WIDE_TIMES bytes.
std::string narrow_rate_screen(int wide_times) {
    // 16 rows of 7 give 112 time fields between RATE and the last field.
    std::string screen = " Rate _____\n";
    int field = 0;
    for (int group = 1; group <= 16; ++group) {
        std::string line = " ";
        // The field count runs on across rows, so 65 wide fields fill rows 1 to 9 (63 fields) and
        // the first two places of row 10. The space after each field keeps neighbouring runs of
        // underscores from joining into one.
        for (int day = 0; day < 7; ++day, ++field) line += (field < wide_times ? "__" : "_") + std::string(" ");
        screen += line + "\n";
    }
    return screen + " Done: ____\n";
}

// The expected size is asked from the running host for the same screens, so the test compares two
// calculations instead of holding a fixed number.
TEST(Startup, FormAnswerSizeIsTheLargestOfTheThreeForms) {
    struct Case {
        const char *what;
        // Message number and the screen text that replaces it; an empty list keeps the shipped
        // screens.
        std::vector<std::pair<int, std::string>> screens;
        std::vector<int> equal;  // forms (0 rate, 1 group, 2 class) expected to tie for largest
    };
    const std::vector<Case> cases = {
        {"shipped screens", {}, {}},
        // 851 + 4 + 65 = 920, the shipped group form's size.
        {"rate and group tie", {{28, narrow_rate_screen(65)}}, {0, 1}},
        {"group largest", {{28, narrow_rate_screen(0)}}, {}},
    };
    for (const Case &c : cases) {
        VelkoOptions options;
        options.screens = c.screens;
        options.trace = true;
        auto host = start_velko(options);
        const std::vector<int16_t> sizes = host_form_sizes();
        const int16_t largest = std::max({sizes[0], sizes[1], sizes[2]});
        // Makes sure the tie case really is a tie. If the shipped group form changed its size, 920
        // would no longer match, and the case would otherwise go on passing without testing a tie.
        for (int form : c.equal) EXPECT_EQ(sizes[form], largest) << c.what << " form " << form;
        EXPECT_EQ(form_answer_size, largest) << c.what;
        // Comparing the whole list also demands that the space is reserved exactly once. The
        // form_room calls made by host_form_sizes are in the same trace but are filtered out.
        EXPECT_EQ(calls_named(host->take_trace(), "reserve_form_space"),
                  std::vector<std::string>{"reserve_form_space " + std::to_string(largest)})
            << c.what;
    }
}

// Time is advanced in two steps, 14 seconds and then 1, to pin the tick to the fifteenth second
// from both sides.
TEST(Startup, FirstTickComesAfterFifteenSecondsAndRefreshesGroupsOneToFive) {
    VelkoOptions options;
    options.trace = true;
    auto host = start_velko(options);
    host->take_trace();
    host->advance(14);
    EXPECT_EQ(tick_phase, 0);
    // Taking the trace here also empties it, so the lookups counted below belong to the last
    // second.
    EXPECT_TRUE(calls_named(host->take_trace(), "schedule_call").empty());
    host->advance(1);
    EXPECT_EQ(tick_phase, 1);
    const std::vector<std::string> lookups = calls_named(host->take_trace(), "get_record");
    // The lookups of the five groups look alike in the trace, so this proves their number and not
    // which groups they were for.
    EXPECT_EQ(lookups, std::vector<std::string>(5, "get_record 5 5"));
}

}  // namespace

// A faulty message file stops start-up with one message that names the file,
// the entry and what was expected, not with the faults it causes further on
// (forms without screens, an answer area of size 0).
TEST(Startup, AFaultyMessageFileStopsStartupWithItsOwnMessageOnly) {
    VelkoOptions options;
    // The order test shows option 4 being read with the bounds 0 and 32767, so 40000 lies above
    // the upper one.
    options.logon_rate_offset = 40000;
    try {
        start_velko(options);
        FAIL() << "the host started with option 4 out of its bounds";
    } catch (const std::exception &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("velko.mcv"), std::string::npos) << message;
        EXPECT_NE(message.find("option 4"), std::string::npos) << message;
        EXPECT_NE(message.find("40000"), std::string::npos) << message;
        EXPECT_EQ(message.find("form_room"), std::string::npos) << message;
        EXPECT_EQ(message.find("reserve_form_space"), std::string::npos) << message;
    }
}
