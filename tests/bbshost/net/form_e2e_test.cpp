// form_e2e_test.cpp - the sysop edits a rate schedule in the full-screen form
// by keystrokes over telnet, sees it in the list and, after its change
// minute, in force; a restart keeps it; a caller who hangs up in the middle
// of a form leaves nothing written and everyone else served.
#include <gtest/gtest.h>

#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/sessions/channels.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

constexpr const char *kTab = "\t";
constexpr const char *kShiftTab = "\x1b[Z";

// Sends KEYS and turns the loop until DONE holds.
bool keys(NetTestHost &host, TelnetClient &client, std::string_view keys, const std::function<bool()> &done) {
    client.type(keys);
    return host.pump_until(done, {&client});
}

// Logs the sysop in on listener 0 and takes them to the rate menu.
std::unique_ptr<TelnetClient> sysop_at_rate_menu(NetTestHost &host) {
    auto sysop = host.connect(0);
    EXPECT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    EXPECT_TRUE(sysop->contains("VELKO rate console"));
    EXPECT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    sysop->take();
    return sysop;
}

TEST(FormEndToEnd, SysopAddsAScheduleByKeystrokes) {
    NetTestHost host;
    auto sysop = sysop_at_rate_menu(host);
    const int16_t ch = 0;

    // 'A' opens the rate form on its RATE field.
    ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 0; }, {sysop.get()}));
    EXPECT_EQ(int16_t(session_of(ch).status), SESSION_IN_FORM);

    // Backspace erases: RATE is 7.
    ASSERT_TRUE(keys(host, *sysop, "78\x7f", [&] { return form_field_answer(ch, 0) == "7"; }));
    ASSERT_TRUE(keys(host, *sysop, kTab, [&] { return form_current_field(ch) == 1; }));
    // A bad time is refused on the status line and keeps the sysop in SUN1.
    ASSERT_TRUE(keys(host, *sysop, std::string("99:99") + kTab,
                     [&] { return sysop->contains("Invalid Time Input Format: XX:XX"); }));
    EXPECT_EQ(form_current_field(ch), 1);
    // Ctrl-U clears the field; an empty time is no time either, so put the
    // midnight back; the down arrow goes to the field below (SUN2), the up
    // arrow back, and Tab on to MON1.
    ASSERT_TRUE(keys(host, *sysop, "\x15" "00:00:00\x1b[B", [&] { return form_current_field(ch) == 8; }));
    ASSERT_TRUE(keys(host, *sysop, std::string("\x1b[A") + kTab, [&] { return form_current_field(ch) == 2; }));
    ASSERT_TRUE(keys(host, *sysop, "12:02", [&] { return form_field_answer(ch, 2) == "12:02:00"; }));
    // Left arrow and overwrite the last digit.
    ASSERT_TRUE(keys(host, *sysop, "\x1b[D" "1", [&] { return form_field_answer(ch, 2) == "12:01:00"; }));
    EXPECT_EQ(form_cursor(ch), 5);
    // Back over SUN1 and RATE to DONE, which wraps from the first field.
    ASSERT_TRUE(keys(host, *sysop, std::string(kShiftTab) + kShiftTab + kShiftTab,
                     [&] { return form_current_field(ch) == 113; }));
    sysop->take();
    ASSERT_TRUE(keys(host, *sysop, "SAVE\r\n", [&] { return sysop->contains(kRateMenuPrompt); }));
    EXPECT_FALSE(form_running(ch));
    EXPECT_EQ(int16_t(session_of(ch).status), SESSION_IN_MODULE);

    // 'L' lists rate 7 beside the demo's rates.
    sysop->take();
    ASSERT_TRUE(host.say(*sysop, "l", "End of the list."));
    EXPECT_TRUE(sysop->contains("\r\n      7\r\n"));

    // At 12:01 a tick refreshes group 1 and finds Monday 12:01: rate 7.
    sysop->take();
    ASSERT_TRUE(host.say(*sysop, "s", "End of the view."));
    EXPECT_TRUE(sysop->contains("      1      4\r\n"));
    host.advance(75);
    sysop->take();
    ASSERT_TRUE(host.say(*sysop, "s", "End of the view."));
    EXPECT_TRUE(sysop->contains("      1      7\r\n")) << sysop->text();
    EXPECT_TRUE(sysop->contains("      2      6\r\n"));

    // A restart later that day keeps the schedule and starts with it in force.
    sysop.reset();
    host.restart("2024-03-04 12:30:00");
    auto again = sysop_at_rate_menu(host);
    ASSERT_TRUE(host.say(*again, "l", "End of the list."));
    EXPECT_TRUE(again->contains("\r\n      7\r\n"));
    again->take();
    ASSERT_TRUE(host.say(*again, "s", "End of the view."));
    EXPECT_TRUE(again->contains("      1      7\r\n"));
}

TEST(FormEndToEnd, LoneEscapeAndSplitSequences) {
    NetTestHost host;
    auto sysop = sysop_at_rate_menu(host);
    const int16_t ch = 0;
    ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 0; }, {sysop.get()}));
    ASSERT_TRUE(keys(host, *sysop, "5", [&] { return form_current_field(ch) == 0 && form_field_answer(ch, 0) == "5"; }));
    // ESC on its own, once the moment for a sequence has passed, goes to the
    // closing choice (RATE 5 passes its check on the way).
    sysop->type("\x1b");
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 113; }, {sysop.get()}));
    // A sequence cut across packets is put together: ESC [ then Z is
    // Shift-Tab, back to SAT16.
    sysop->type("\x1b[");
    host.pump_for(10, {sysop.get()});
    ASSERT_TRUE(keys(host, *sysop, "Z", [&] { return form_current_field(ch) == 112; }));
    ASSERT_TRUE(keys(host, *sysop, "\x04", [&] { return form_current_field(ch) == 113; }));
    // QUIT writes nothing and brings the rate menu back.
    ASSERT_TRUE(keys(host, *sysop, "QUIT\r", [&] { return sysop->contains(kRateMenuPrompt); }));
    sysop->take();
    ASSERT_TRUE(host.say(*sysop, "l", "End of the list."));
    EXPECT_FALSE(sysop->contains("      5\r\n"));
}

TEST(FormEndToEnd, HangingUpInAFormWritesNothingAndOthersGoOn) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    const int16_t ch = 1;
    ASSERT_TRUE(host.say(*sysop, "v r a", "Rate Schedule"));
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 0; }, {sysop.get()}));
    ASSERT_TRUE(keys(host, *sysop, std::string("9") + kTab + "10:00",
                     [&] { return form_field_answer(ch, 1) == "10:00:00"; }));
    sysop->hang_up();
    ASSERT_TRUE(host.pump_until([&] { return host.logged("SYSOP: logoff: hung up"); }, {anna.get()}));
    host.pump_for(20, {anna.get()});
    EXPECT_FALSE(form_running(ch));
    EXPECT_EQ(int16_t(session_of(ch).status), SESSION_FREE);

    // Anna is served as before.
    anna->take();
    ASSERT_TRUE(host.say(*anna, "w", kMenuPrompt));
    EXPECT_TRUE(anna->contains("1 caller on."));

    // Nothing was saved: rate 9 has no schedule.
    auto back = host.connect(0);
    ASSERT_TRUE(host.log_in(*back, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(*back, "v r l", "End of the list."));
    EXPECT_FALSE(back->contains("      9\r\n"));
}

}  // namespace
}  // namespace bbshost::test
