// host_test.cpp - the host with a small module of its own: the two-phase logon,
// entering and leaving a module, event 3 as an empty line, the timer, turning
// a user away, a form abandoned by a disconnect, start-up failures, plug-in
// loading failures and the one shutdown call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bbshost/core/host_core.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/runtime/test_host.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// ---- the small module ------------------------------------------------------
// Logon: phase 0 posts event 3 and asks for phase 1, unless the class is
// "BARRED" (turned away at once). Input: each word is logged; 'X' leaves the
// module, 'E' posts event 3 for the channel, 'F' puts the user in a "form".
// A tick every 15 seconds counts. Shutdown counts.

struct TinyLog {
    // In call order: "init", "logon <substate>" and "input <channel> [<characters read>]". Ticks
    // and shutdowns are only counted.
    std::vector<std::string> calls;
    int ticks = 0;
    int shutdowns = 0;
    // This flag and the next are read by tiny_init while the host starts, so a test must set them
    // before it builds its TestHost.
    bool fail_init = false;
    bool register_record = true;
    int32_t charge = 0;  // charged to every logged-on channel at each tick
};
// The module's routines are plain functions without a context argument, so they share this one
// object with the tests.
TinyLog tiny;
// Static because register_module is given its address; tiny_init fills it afresh for each host.
ModuleRecord tiny_record;

// A scheduled call runs once, so the tick has to schedule itself again at its end or the timer
// would stop after the first one.
void tiny_tick() {
    ++tiny.ticks;
    for (int16_t c = 0; c < channel_count; ++c) {
        const int16_t status = session_table[c].status;
        // With the default charge of 0 the tick only counts, which keeps balances out of the tests
        // that do not set one.
        if (tiny.charge > 0 && status >= 4 && status <= 6) charge_channel(c, tiny.charge, 0, CHARGE_TIME);
    }
    schedule_call(15, tiny_tick);
}

// The substate is the logon phase. Returning 1 asks for another call and 0 ends the logon; phase 0
// moves the substate to 1 itself, so that the next call takes the other path.
int16_t tiny_logon() {
    tiny.calls.push_back("logon " + std::to_string(current_user->substate));
    // Comes after the log entry, so the refused call is still seen, and before the phase check, so
    // a barred user posts no event.
    if (std::string(current_account->class_name) == "BARRED") {
        turn_away_user(26, "1.03");
        return 1;  // asks for phase 1, but the user is gone
    }
    if (current_user->substate == 0) {
        current_user->substate = 1;
        post_channel_event(current_channel, 3);
        return 1;
    }
    return 0;
}

// Returns 1 to stay in the module and 0 to leave it. An empty line skips the loop, is logged as
// "[]" and stays.
int16_t tiny_input() {
    std::string words;
    int16_t result = 1;
    begin_commands();
    while (!commands_done()) {
        const int16_t c = next_command_char();
        words += char(c);
        if (c == 'X') {
            // Drops the rest of the line: from "c X d" only "CX" is logged and the D is never
            // read.
            end_input();
            result = 0;
        } else if (c == 'E') {
            post_channel_event(current_channel, 3);
        } else if (c == 'F') {
            // Only the status changes; no form is opened. The disconnect test supplies the form's
            // completion through its abandon hook.
            current_user->status = SESSION_IN_FORM;
        }
    }
    tiny.calls.push_back("input " + std::to_string(current_channel) + " [" + words + "]");
    return result;
}

void tiny_shutdown() { ++tiny.shutdowns; }

extern "C" void tiny_init() {
    tiny.calls.push_back("init");
    // The record outlives a host, so values left by an earlier start-up are cleared first.
    tiny_record = ModuleRecord{};
    std::snprintf(tiny_record.title, sizeof tiny_record.title, "%s", module_title("TINY.MDF"));
    tiny_record.logon = tiny_logon;
    tiny_record.input = tiny_input;
    tiny_record.status = default_status_routine;
    tiny_record.shutdown = tiny_shutdown;
    if (tiny.register_record) register_module(&tiny_record);
    // Placed after the registration, so that a failed start-up has a registered module to undo.
    if (tiny.fail_init) host_fail("TINY.DAT: the file is missing; create the data folder with bbshost init");
    schedule_call(15, tiny_tick);
}

// Written to the data folder as the module's .MDF file; the missing plug-in test reuses it for
// GHOST.
const char *tiny_description =
    "title = \"Tiny test module\"\n"
    "message_file = \"tiny.mcv\"\n";

TestHostOptions tiny_options() {
    TestHostOptions options;
    options.modules = {{"TINY", tiny_init}};
    options.files = {{"TINY.MDF", tiny_description}};
    return options;
}

// Only resets the shared log. Each test builds its own host, so it can first set the flags or
// change the options that start-up reads.
class TinyHost : public ::testing::Test {
protected:
    void SetUp() override { tiny = TinyLog{}; }
};

TEST_F(TinyHost, LogonCallsTwiceThenDeliversTheHeldEventToTheMenu) {
    TestHost host(tiny_options());
    std::vector<std::string> menu_events;
    set_menu_event_handler([&](int16_t channel, int16_t event) {
        menu_events.push_back(std::to_string(channel) + ":" + std::to_string(event) + " substate " +
                              std::to_string(session_of(channel).substate));
    });
    const LogonOutcome outcome = host.log_on(2, {.user_id = "ANN", .sysop = true, .rate_console = true});
    // The last two numbers of each call are the substate it was made with and what it returned:
    // phase 0 returned 1, phase 1 returned 0.
    EXPECT_EQ(outcome.calls, (std::vector<LogonCall>{{1, 0, 1}, {1, 1, 0}}));
    EXPECT_FALSE(outcome.turned_away);
    EXPECT_EQ(tiny.calls, (std::vector<std::string>{"init", "logon 0", "logon 1"}));
    // One event (posted in phase 0), delivered after the logon, in the menu.
    EXPECT_EQ(menu_events, std::vector<std::string>{"2:3 substate 0"});
    const SessionRecord &s = host.session(2);
    EXPECT_EQ(int(s.status), SESSION_MENU);
    EXPECT_EQ(int(s.state), 0);
    EXPECT_EQ(int(s.flags), SESSION_FLAG_SYSOP);
    EXPECT_EQ(int(host.account(2).flags), ACCOUNT_FLAG_RATE_CONSOLE);
}

TEST_F(TinyHost, TurnedAwayUserGetsNoSecondLogonCallAndIsGone) {
    TestHost host(tiny_options());
    const LogonOutcome outcome = host.log_on(1, {.user_id = "BOB", .class_name = "BARRED"});
    EXPECT_TRUE(outcome.turned_away);
    // The routine returned 1, which would normally bring phase 1, but turning the user away
    // overrides that.
    EXPECT_EQ(outcome.calls, (std::vector<LogonCall>{{1, 0, 1}}));
    EXPECT_EQ(int(host.session(1).status), SESSION_FREE);
    EXPECT_EQ(host.account(1).user_id[0], 0);
}

TEST_F(TinyHost, EnteringAndLeavingTheModule) {
    TestHost host(tiny_options());
    host.log_on(0);
    EXPECT_EQ(host.send_line(0, "A"), -1);  // in the host's menu: not the module's line
    EXPECT_EQ(host.enter_module(0, "TINY", "a b"), 1);
    EXPECT_EQ(int(host.session(0).state), 1);
    EXPECT_EQ(int(host.session(0).status), SESSION_IN_MODULE);
    // A value the module never sets, so the later check for 0 can only pass if entering resets it.
    host.session(0).substate = 42;
    EXPECT_EQ(host.send_line(0, "c X d"), 0);
    EXPECT_EQ(int(host.session(0).state), 0);
    EXPECT_EQ(int(host.session(0).status), SESSION_MENU);
    EXPECT_EQ(host.enter_module(0, "TINY"), 1);
    EXPECT_EQ(int(host.session(0).substate), 0);  // entry starts the module afresh
    EXPECT_EQ(host.enter_module(0, "TINY"), -1);  // already inside
    EXPECT_EQ(host.enter_module(1, "TINY"), -1);  // nobody on channel 1
    EXPECT_EQ(host.enter_module(0, "NOSUCH"), -1);
    // The calls answered with -1 never reached the input routine, so the last three entries are
    // the first entry, the line that left, and the second entry without words.
    const std::vector<std::string> inputs(tiny.calls.end() - 3, tiny.calls.end());
    EXPECT_EQ(inputs, (std::vector<std::string>{"input 0 [AB]", "input 0 [CX]", "input 0 []"}));
}

TEST_F(TinyHost, EventThreeCallsTheInputRoutineAsForAnEmptyLine) {
    TestHost host(tiny_options());
    host.log_on(3);
    host.enter_module(3, "TINY");
    tiny.calls.clear();
    host.trace(true);
    host.send_line(3, "E");
    // The event posted by 'E' is handled after that input call returns, and send_line does not
    // return until both calls are done.
    EXPECT_EQ(tiny.calls, (std::vector<std::string>{"input 3 [E]", "input 3 []"}));
    const std::vector<std::string> trace = host.take_trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "post_channel_event 3 3"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "default_status_routine 3"), trace.end());
}

TEST_F(TinyHost, TimerRunsEveryFifteenHostSeconds) {
    TestHost host(tiny_options());
    host.advance(14);
    EXPECT_EQ(tiny.ticks, 0);
    host.advance(1);
    EXPECT_EQ(tiny.ticks, 1);
    host.trace(true);
    host.advance(45);
    EXPECT_EQ(tiny.ticks, 4);
    // Tracing began after the first tick, so the ticks at 30, 45 and 60 seconds each leave one
    // line, from scheduling their successor.
    EXPECT_EQ(host.take_trace(), (std::vector<std::string>{"schedule_call 15", "schedule_call 15",
                                                           "schedule_call 15"}));
}

TEST_F(TinyHost, UserOutOfCreditIsToldAndLoggedOffAfterTheTick) {
    TestHost host(tiny_options());
    // CAROL goes from 1000 to 400, then to 0 and not -200, as 400 does not cover 600. DAVE pays
    // both in full: 5000 - 1200 = 3800. CAROL has the lower channel, so she runs out before the
    // walk reaches DAVE.
    tiny.charge = 600;
    host.log_on(1, {.user_id = "CAROL", .credits = 1000});
    host.log_on(2, {.user_id = "DAVE", .credits = 5000});
    host.advance(15);
    EXPECT_EQ(host.balance("CAROL"), 400);
    EXPECT_EQ(int(host.session(1).status), SESSION_MENU);
    // Empties the output so far, so that the text found after the second tick was sent by that
    // tick.
    host.take_output(1);
    host.advance(15);
    EXPECT_EQ(host.balance("CAROL"), 0);
    EXPECT_EQ(int(host.session(1).status), SESSION_FREE);
    EXPECT_FALSE(host.take_output(1).empty());  // told before going
    EXPECT_EQ(host.balance("DAVE"), 3800);      // the walk went on past the gone user
    EXPECT_EQ(int(host.session(2).status), SESSION_MENU);
}

TEST_F(TinyHost, DisconnectInAFormEndsItAsQuitAndPostsNothing) {
    TestHost host(tiny_options());
    std::vector<int16_t> abandoned;
    set_form_abandon_hook([&](int16_t channel) {
        abandoned.push_back(channel);
        // What a form's QUIT completion does: back to the menu, event 3.
        call_for_channel(channel, [&] {
            current_user->status = SESSION_IN_MODULE;
            post_channel_event(channel, 3);
        });
    });
    host.log_on(5);
    host.enter_module(5, "TINY", "F");
    ASSERT_EQ(int(host.session(5).status), SESSION_IN_FORM);
    tiny.calls.clear();
    host.log_off(5);
    EXPECT_EQ(abandoned, std::vector<int16_t>{5});
    // The hook did post event 3, with the status back in the module; logging off must discard it
    // instead of calling the input routine.
    EXPECT_TRUE(tiny.calls.empty()) << tiny.calls.front();  // no input call for the gone user
    EXPECT_EQ(int(host.session(5).status), SESSION_FREE);
    EXPECT_FALSE(channel_events_waiting());
}

TEST_F(TinyHost, ShutdownCallsSlotEightOnce) {
    {
        TestHost host(tiny_options());
        host.shutdown();
        EXPECT_EQ(tiny.shutdowns, 1);
        // Neither this second call nor the host's destructor at the end of the block may run the
        // module's shutdown routine again.
        host.shutdown();
    }
    EXPECT_EQ(tiny.shutdowns, 1);
}

TEST_F(TinyHost, StartupFailureStopsWithTheServicesMessages) {
    tiny.fail_init = true;
    try {
        TestHost host(tiny_options());
        FAIL() << "start-up did not stop";
    } catch (const HostError &e) {
        // The error must carry both the host's own line naming the module and the text the module
        // gave to host_fail.
        EXPECT_NE(std::string(e.what()).find("module TINY could not start"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("TINY.DAT: the file is missing"), std::string::npos) << e.what();
    }
    // Everything was undone: a new host starts.
    tiny.fail_init = false;
    TestHost again(tiny_options());
    // The failed start had already registered TINY, so a leftover registration would make this 2.
    EXPECT_EQ(module_count(), 1);
}

TEST_F(TinyHost, ModuleThatRegistersNothingStopsStartup) {
    tiny.register_record = false;
    // The inner handler checks the message and throws again, because EXPECT_THROW sees only the
    // type of what leaves the block.
    EXPECT_THROW(
        {
            try {
                TestHost host(tiny_options());
            } catch (const HostError &e) {
                EXPECT_NE(std::string(e.what()).find("registered no module record"), std::string::npos);
                throw;
            }
        },
        HostError);
}

TEST_F(TinyHost, MissingDescriptionStopsStartup) {
    TestHostOptions options = tiny_options();
    options.files.clear();
    try {
        TestHost host(options);
        FAIL() << "start-up did not stop";
    } catch (const HostError &e) {
        EXPECT_NE(std::string(e.what()).find("TINY.MDF"), std::string::npos) << e.what();
    }
    // The description is needed before the init routine is called, so its absence stops start-up
    // without running module code.
    EXPECT_TRUE(tiny.calls.empty());  // init never ran
}

TEST(Plugins, LoadingFailuresNameThePathAndTheReason) {
    const TempFolder temp("bbshost-plugins");
    const std::filesystem::path not_elf = temp / "not-a-plugin.so";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the plug-in is loaded.
    std::ofstream(not_elf) << "this is text, not a shared object\n";
    struct Case {
        std::string path;
        std::string name;
        std::string expected;
    } cases[] = {
        {"/nonexistent/TINY.so", "TINY", "/nonexistent/TINY.so"},
        {not_elf.string(), "TINY", "cannot load " + not_elf.string()},
        {"libm.so.6", "NOPE", "has no init routine _INIT__NOPE"},
    };
    for (const Case &c : cases) {
        try {
            Plugin plugin(c.path, c.name);
            // ADD_FAILURE does not return, so the remaining cases still run.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const ModuleError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("module " + c.name), std::string::npos) << e.what();
        }
    }
}

TEST(Plugins, HostWithAMissingPluginDoesNotStart) {
    TestHostOptions options;
    // The description is present, so the missing shared object is what stops the start-up. Its
    // path is the module folder, the plug-in's name and ".so".
    options.files = {{"GHOST.MDF", tiny_description}};
    options.plugins = {"GHOST"};
    options.module_dir = "/nonexistent/modules";
    try {
        TestHost host(options);
        FAIL() << "start-up did not stop";
    } catch (const HostError &e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/modules/GHOST.so"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace bbshost
