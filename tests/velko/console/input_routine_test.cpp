// input_routine_test.cpp - the sysop console on the real host: access, and
// the state table of menus and prompts, one command word after another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/sessions/channels.h"
#include "bbshost/sessions/channel_output.h"
#include "velko/console/menu_commands.h"
#include "velko/console/prompt_replies.h"
#include "velko/core/module_data.h"

using velko_test::start_velko;
using velko_test::sysop_user;
using velko_test::VelkoOptions;

namespace {

const std::string main_menu = "<9><10 1.03><11>";
const std::string rate_menu = "<9><12><13>";
const std::string empty_list = "<9><14><16>";

std::string rates_in_force_view() {
    std::string view = "<9><21>";
    for (int group = 1; group <= 16; ++group) view += "<22 " + std::to_string(group) + " 0>";
    return view + "<23>";
}

// The "<N ...>" tags in TEXT, in order: the messages it carries, without the
// form screen around them.
std::string message_tags(const std::string &text) {
    std::string tags;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 1) continue;
        end = text.find_first_of("<>", end);
        if (end != std::string::npos && text[end] == '>') tags += text.substr(at, end + 1 - at);
    }
    return tags;
}

// A sysop on channel 0 inside the module, in SUBSTATE; every delivery of
// output to the channel is kept.
struct Console {
    std::unique_ptr<bbshost::TestHost> host;
    std::vector<std::string> deliveries;

    explicit Console(bbshost::TestUser user = sysop_user()) {
        VelkoOptions options;
        options.tagged_messages = true;
        options.rates_follow_changes = false;  // the table's own messages, without option 6's line
        host = start_velko(options);
        host->log_on(0, user);
        bbshost::set_channel_output_sink(0, [this](int16_t, const std::string &text) { deliveries.push_back(text); });
    }
    ~Console() { bbshost::set_channel_output_sink(0, nullptr); }

    // Inside the module in SUBSTATE, whatever the last line left behind: a
    // form that runs is dropped, a user who left enters again, output still
    // pending is forgotten.
    void enter(int16_t substate) {
        bbshost::abandon_form(0);
        bbshost::pending_output(0).clear();
        host->enter_module(0);  // -1 and nothing done when still inside
        host->session(0).substate = substate;
        deliveries.clear();
    }
    std::string delivered() const {
        std::string all;
        for (const std::string &text : deliveries) all += text;
        return all;
    }
};

struct ConsoleCase {
    int16_t substate;
    const char *line;
    std::string output;      // the messages printed, in order
    int16_t substate_after;
    int16_t result;
    const char *form;        // the form opened: "" none, else field 0's answer ("" for add: "add")
};

const char *const no_form = nullptr;

TEST(Console, FollowsTheStateTable) {
    const std::vector<ConsoleCase> cases = {
        {0, "Z", main_menu, 11, 1, no_form},
        {0, "", main_menu, 11, 1, no_form},
        {11, "C", "<24>", 24, 1, no_form},
        {11, "R", rate_menu, 13, 1, no_form},
        {11, "X", "", 11, 0, no_form},
        {11, "Q", main_menu, 11, 1, no_form},
        {11, "x", "", 11, 0, no_form},         // the host folds it to X
        {11, "r l", rate_menu + empty_list, 13, 1, no_form},
        {11, "", main_menu, 11, 1, no_form},
        {13, "A", "", 13, 1, "add"},
        {13, "D", "<18>", 20, 1, no_form},
        {13, "E", "<18>", 19, 1, no_form},
        {13, "L", empty_list, 13, 1, no_form},
        {13, "P", main_menu, 11, 1, no_form},
        {13, "R", "", 13, 1, "class"},
        {13, "S", rates_in_force_view(), 13, 1, no_form},
        {13, "X", "", 13, 0, no_form},
        {13, "x", "", 13, 0, no_form},
        {13, "B", rate_menu, 13, 1, no_form},
        {13, "W", rate_menu, 13, 1, no_form},
        {13, "?", rate_menu, 13, 1, no_form},
        {13, "", rate_menu, 13, 1, no_form},
        {19, "P", rate_menu, 13, 1, no_form},
        {19, "X", "", 19, 0, no_form},
        {19, "x", "", 19, 0, no_form},
        {19, "-1", "<18>", 19, 1, no_form},
        {19, "0", "", 19, 1, "    0"},
        {19, "32500", "", 19, 1, "32500"},
        {19, "32501", "<18>", 19, 1, no_form},
        {19, "", "<18>", 19, 1, no_form},
        {19, "ABC", "<18>", 19, 1, no_form},
        {19, "5 X", "", 19, 0, no_form},
        {19, "5 L", "", 19, 1, "    5"},
        {19, "5 P", rate_menu, 13, 1, no_form},
        {20, "P", rate_menu, 13, 1, no_form},
        {20, "X", "", 20, 0, no_form},
        {20, "-1", "<18>", 20, 1, no_form},
        {20, "32501", "<18>", 20, 1, no_form},
        {20, "-1 7", "<18>", 20, 1, no_form},  // the word after a number is its character
        {20, "7 L", "<17 7>", 13, 1, no_form},
        {20, "0", "<17 0>", 13, 1, no_form},
        {20, "32500", "<17 32500>", 13, 1, no_form},
        {24, "P", main_menu, 11, 1, no_form},
        {24, "X", "", 24, 0, no_form},
        {24, "0", "<24>", 24, 1, no_form},
        {24, "17", "<24>", 24, 1, no_form},
        {24, "", "<24>", 24, 1, no_form},
        {24, "1", "", 24, 1, " 1"},
        {24, "16", "", 24, 1, "16"},
        {11, "R L", rate_menu + empty_list, 13, 1, no_form},
        {11, "R X", rate_menu, 13, 0, no_form},
        {11, "C 3", "<24>", 24, 1, " 3"},
        {11, "R E 12", rate_menu + "<18>", 19, 1, "   12"},
        {13, "S L", rates_in_force_view() + empty_list, 13, 1, no_form},
        {13, "A L S", "", 13, 1, "add"},  // the launch ends the line
        {99, "Z", main_menu, 11, 1, no_form},   // not in the table: as on entry
        {1, "R L", main_menu + main_menu, 11, 1, no_form},
    };
    Console console;
    for (const ConsoleCase &c : cases) {
        console.enter(c.substate);
        const int16_t result = console.host->send_line(0, c.line);
        const std::string where = std::to_string(c.substate) + " \"" + c.line + "\"";
        EXPECT_EQ(result, c.result) << where;
        EXPECT_EQ(console.host->session(0).substate, c.substate_after) << where;
        const bool form = bbshost::form_running(0);
        EXPECT_EQ(form, c.form != no_form) << where;
        if (c.result == 0) {
            // Left without a flush: what was printed is still pending.
            EXPECT_TRUE(console.deliveries.empty()) << where;
            EXPECT_EQ(console.host->pending(0), c.output) << where;
        } else if (!form) {
            EXPECT_EQ(console.deliveries, std::vector<std::string>{c.output}) << where;
        }
        if (form && c.form != no_form) {
            const std::string field0 = bbshost::form_field_answer(0, 0);
            if (std::string(c.form) == "add") {
                EXPECT_EQ(field0, "") << where;
                EXPECT_EQ(bbshost::form_field_answer(0, 1), "00:00:00") << where;
            } else if (std::string(c.form) == "class") {
                EXPECT_EQ(bbshost::form_field_answer(0, 1), "    0") << where;  // SUR0
            } else {
                EXPECT_EQ(field0, c.form) << where;
            }
            // The menus printed on the way, then the form's screen (it starts
            // with an escape sequence) and no message after them.
            const std::string delivered = console.delivered();
            EXPECT_EQ(message_tags(delivered), c.output) << where;
            EXPECT_EQ(delivered.substr(0, c.output.size()), c.output) << where;
            ASSERT_GT(delivered.size(), c.output.size()) << where;
            EXPECT_EQ(delivered[c.output.size()], '\x1b') << where;
        }
    }
}

// The input routine's own calls of the host in one call: the message file
// first, then per pass begin_commands before that pass's reads, the number
// before the character at the prompts, and at the end either flush_output
// (the user stays, or access is refused) or end_input (the user leaves).
TEST(Console, CallsTheHostInTheOrderOfItsLoop) {
    struct Case {
        int16_t substate;
        const char *line;
        std::vector<std::string> calls;
        bool sysop_flag = true;    // session flag 0x40
        bool console_flag = true;  // account flag 0x01
    };
    const std::string begin = "begin_commands", character = "next_command_char",
                      number = "next_command_number", done = "commands_done", end = "end_input",
                      flush = "flush_output 0";
    const std::vector<Case> cases = {
        {0, "Z", {begin, character, done, flush}},
        {11, "R L", {begin, character, done, begin, character, done, flush}},
        {11, "R X", {begin, character, done, begin, character, end}},
        {13, "A L S", {begin, character, end, done, flush}},  // the form's launch ends the line
        {19, "5 L", {begin, number, character, end, done, flush}},
        {19, "-1", {begin, number, character, done, flush}},
        {20, "-1 7", {begin, number, character, done, flush}},
        {20, "7 P", {begin, number, character, done, flush}},
        {20, "X", {begin, number, character, end}},
        {24, "0 L", {begin, number, character, done, flush}},
        {24, "3", {begin, number, character, end, done, flush}},
        {11, "R", {flush}, false, true},
        {11, "R", {flush}, true, false},
        {11, "R", {flush}, false, false},
    };
    Console console;
    for (const Case &c : cases) {
        console.enter(c.substate);
        SessionRecord &session = console.host->session(0);
        AccountRecord &account = console.host->account(0);
        if (!c.sysop_flag) session.flags = static_cast<int16_t>(session.flags & ~SESSION_FLAG_SYSOP);
        if (!c.console_flag) account.flags = static_cast<uint8_t>(account.flags & ~ACCOUNT_FLAG_RATE_CONSOLE);
        console.host->trace(true);
        console.host->take_trace();
        console.host->send_line(0, c.line);
        const std::vector<std::string> trace = console.host->take_trace();
        console.host->trace(false);
        session.flags = static_cast<int16_t>(session.flags | SESSION_FLAG_SYSOP);
        account.flags = static_cast<uint8_t>(account.flags | ACCOUNT_FLAG_RATE_CONSOLE);
        const std::string where = std::to_string(c.substate) + " \"" + c.line + "\" " +
                                  std::to_string(c.sysop_flag) + std::to_string(c.console_flag);
        ASSERT_FALSE(trace.empty()) << where;
        EXPECT_EQ(trace.front(), "select_message_file velko.mcv") << where;
        EXPECT_EQ(velko_test::calls_among(std::vector<std::string>(trace.begin() + 1, trace.end()),
                                          {"select_message_file", "begin_commands", "next_command_char",
                                           "next_command_number", "commands_done", "end_input", "flush_output"}),
                  c.calls)
            << where;
    }
}

TEST(Console, DeletePromptRepeatsUntilAValidRateFollows) {
    Console console;
    console.enter(20);
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"-1", "<18>"}, {"32501", "<18>"}, {"7", "<17 7>"}, {"L", "<9><14><16>"}};
    for (const auto &[line, output] : lines) {
        console.deliveries.clear();
        EXPECT_EQ(console.host->send_line(0, line), 1) << line;
        EXPECT_EQ(console.delivered(), output) << line;
    }
    EXPECT_EQ(console.host->session(0).substate, 13);
}

TEST(Console, AccessNeedsTheSysopFlagAndTheRateConsoleFlag) {
    struct Case {
        bool sysop, rate_console;
        std::string output;
        int16_t result;
    };
    const Case cases[] = {
        {false, true, "", 0}, {false, false, "", 0}, {true, false, "<8>", 0}, {true, true, main_menu, 1}};
    for (const Case &c : cases) {
        bbshost::TestUser user = sysop_user();
        user.sysop = c.sysop;
        user.rate_console = c.rate_console;
        Console console(user);
        const int16_t result = console.host->enter_module(0);
        EXPECT_EQ(result, c.result) << c.sysop << c.rate_console;
        EXPECT_EQ(console.delivered(), c.output) << c.sysop << c.rate_console;
        EXPECT_EQ(console.host->pending(0), "");
    }
}

TEST(Console, EnteringWithOneWordIgnoresItAndShowsTheMainMenu) {
    Console console;
    EXPECT_EQ(console.host->enter_module(0, {}, "L"), 1);
    EXPECT_EQ(console.deliveries, std::vector<std::string>{main_menu});
    EXPECT_EQ(console.host->session(0).substate, 11);
}

TEST(Console, MenusCompareUpperCaseLettersOnly) {
    Console console;
    console.enter(11);
    current_channel = 0;
    current_user = &console.host->session(0);
    current_account = &console.host->account(0);
    // 'x' and 'r' are not commands; the folding is the host's.
    EXPECT_EQ(main_menu_command('x'), 1);
    EXPECT_EQ(current_user->substate, 11);
    EXPECT_EQ(rate_menu_command('x'), 1);
    EXPECT_EQ(current_user->substate, 13);
    EXPECT_EQ(rate_menu_command(static_cast<int16_t>(0x0158)), 0);  // low byte 'X'
    EXPECT_EQ(edit_rate_reply('p', 40000 - 65536), 1);  // neither P nor a rate: the prompt again
    EXPECT_EQ(current_user->substate, 19);
    bbshost::clear_pending_output();
}

}  // namespace
