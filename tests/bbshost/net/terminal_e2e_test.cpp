// terminal_e2e_test.cpp - callers' terminals over real sockets: the line
// editor's keys at the host's and the module's prompts, ANSI found by the
// cursor query or asked once, plain text for a caller without ANSI, the
// window size for forms, leaving a form with Esc Esc or Ctrl-X, the closing
// choice by its letters, and go-ahead for line-mode clients.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <libtelnet.h>

#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/sessions/channels.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

constexpr const char *kLeft = "\x1b[D";
constexpr const char *kUp = "\x1b[A";
constexpr const char *kHome = "\x1b[H";
constexpr const char *kDelete = "\x1b[3~";
constexpr int kRate = 0, kSun1 = 1, kDone = 113;  // fields of the rate form

// Sends KEYS and turns the loop until DONE holds.
bool keys(NetTestHost &host, TelnetClient &client, std::string_view keys, const std::function<bool()> &done) {
    client.type(keys);
    return host.pump_until(done, {&client});
}

// Counts PART in TEXT.
int count(const std::string &text, std::string_view part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The sysop logged in on listener 0 (channel 0) and at the rate menu.
void to_rate_menu(NetTestHost &host, TelnetClient &sysop) {
    ASSERT_TRUE(host.log_in(sysop, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(sysop, "v r", kRateMenuPrompt));
    sysop.take();
}

// Lists the rate schedules; true when RATE has one.
bool rate_on_file(NetTestHost &host, TelnetClient &sysop, int rate) {
    sysop.take();
    EXPECT_TRUE(host.say(sysop, "l", "End of the list."));
    return sysop.contains(fmt::format("\r\n{:>7}\r\n", rate));
}

TEST(TerminalEndToEnd, TheHostMenuLineIsEditedWithTheArrowKeys) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    struct Step {
        const char *what;
        std::string keys;
        const char *shows;       // what the command shows (the account's balance, who is on's count)
        const char *not_shows;   // what a wrongly edited line would show
    };
    const Step steps[] = {
        {"w, Left, a: the line is aw", std::string("w") + kLeft + "a\r", "Balance:", "on.\r\n"},
        {"Up recalls aw", std::string(kUp) + "\r", "Balance:", "on.\r\n"},
        {"w", "w\r", "on.\r\n", "Balance:"},
        {"Up twice: aw again", std::string(kUp) + kUp + "\r", "Balance:", "on.\r\n"},
        {"Home and Delete take the a of aw", std::string("aw") + kHome + kDelete + "\r", "on.\r\n", "Balance:"},
        {"Backspace as ^H and as DEL", "ax\b\x7fw\r", "on.\r\n", "Balance:"},
        {"keys that are no line keys leave nothing", "\x1b[1;5D\x1b[5~\x1b[24;1Rw\r", "on.\r\n",
         "That is not a choice here."},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        anna->take();
        anna->type(s.keys);
        ASSERT_TRUE(host.pump_until([&] { return anna->contains(s.shows); }, {anna.get()}));
        ASSERT_TRUE(host.pump_until([&] { return anna->contains(kMenuPrompt); }, {anna.get()}));
        EXPECT_FALSE(anna->contains(s.not_shows));
        // The echo moves the cursor with BS: no sequence comes back.
        EXPECT_FALSE(anna->contains("[D")) << anna->text();
        EXPECT_FALSE(anna->contains("[A"));
        EXPECT_FALSE(anna->contains("[3~"));
    }
}

TEST(TerminalEndToEnd, TheUserIdAndTheModulesPromptsAreEditedToo) {
    NetTestHost host;
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("User id: "); }, {sysop.get()}));
    sysop->type(std::string("SYSP") + kLeft + "O\r");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("Password: "); }, {sysop.get()}));
    sysop->line(host.password("SYSOP"));
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains(kMenuPrompt); }, {sysop.get()}));
    EXPECT_TRUE(host.logged("SYSOP: logon"));

    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    sysop->take();
    // x, Left, l: the word is "lx", which lists; unedited it would leave VELKO.
    sysop->type(std::string("x") + kLeft + "l\r");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("End of the list."); }, {sysop.get()}));
    EXPECT_EQ(int16_t(session_of(0).status), SESSION_IN_MODULE);
    // Up recalls it at the module's prompt as well.
    sysop->take();
    sysop->type(std::string(kUp) + "\r");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("End of the list."); }, {sysop.get()}));
}

TEST(TerminalEndToEnd, AnAnsiTerminalAnswersTheCursorQueryAndGetsColour) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_EQ(anna->cursor_queries(), 1);
    EXPECT_FALSE(anna->contains("(Y/n)"));
    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_TRUE(anna->contains("\x1b[1;36mYour account\x1b[0m"));
}

TEST(TerminalEndToEnd, WithoutAnAnswerTheCallerIsAskedOnce) {
    struct Case {
        const char *answer;
        bool ansi;
    };
    const Case cases[] = {{"", true}, {"y", true}, {"Yes", true}, {"n", false}, {" No", false}};
    NetTestHost host;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        auto anna = host.connect(0);
        anna->set_answers_cursor_query(false);
        ASSERT_TRUE(host.pump_until([&] { return anna->contains("ANSI colour and full-screen forms? (Y/n) "); },
                                    {anna.get()}));
        EXPECT_FALSE(anna->contains("User id: "));  // asked before anything else
        anna->line(c.answer);
        ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
        ASSERT_TRUE(host.say(*anna, "a", "Balance:"));
        ASSERT_TRUE(host.pump_until([&] { return anna->contains(kMenuPrompt); }, {anna.get()}));
        EXPECT_EQ(anna->contains("\x1b["), c.ansi) << anna->text();
        EXPECT_EQ(anna->cursor_queries(), 1);
        EXPECT_FALSE(anna->contains("(Y/n)"));  // asked once only
        ASSERT_TRUE(host.say(*anna, "g", "Goodbye"));
        ASSERT_TRUE(host.pump_until([&] { return anna->closed(); }, {anna.get()}));
    }
}

TEST(TerminalEndToEnd, APlainCallerGetsNoEscapesAndIsToldFormsNeedAnsi) {
    NetTestHost host;
    auto sysop = host.connect(0);
    sysop->set_answers_cursor_query(false);
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("(Y/n) "); }, {sysop.get()}));
    sysop->line("n");
    std::string seen = sysop->text();
    seen.erase(0, seen.find("\x1b[6n") + 4);  // the query itself, which every caller gets
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    seen += sysop->take();
    // The module's texts carry colour in the message file; none arrives.
    ASSERT_TRUE(host.say(*sysop, "v r l", "End of the list."));
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains(kRateMenuPrompt); }, {sysop.get()}));
    seen += sysop->take();
    // A form is not sent: one line says why, and the rate menu comes back.
    ASSERT_TRUE(host.say(*sysop, "a", "needs an ANSI terminal"));
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains(kRateMenuPrompt) && !form_running(0); },
                                {sysop.get()}));
    EXPECT_FALSE(sysop->contains("Rate Schedule"));
    EXPECT_EQ(int16_t(session_of(0).status), SESSION_IN_MODULE);
    seen += sysop->take();
    EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen;
    EXPECT_NE(seen.find("VELKO Rate Menu"), std::string::npos);
    // The choice holds for the call: the next form is refused the same way.
    ASSERT_TRUE(host.say(*sysop, "r", "needs an ANSI terminal"));
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains(kRateMenuPrompt) && !form_running(0); },
                                {sysop.get()}));
    EXPECT_EQ(sysop->text().find('\x1b'), std::string::npos);
}

TEST(TerminalEndToEnd, ASmallWindowIsToldInOneLineAndAResizeDrawsTheForm) {
    NetTestHost host;
    auto sysop = host.connect(0);
    sysop->set_window(80, 23);
    to_rate_menu(host, *sysop);
    const int16_t ch = 0;

    ASSERT_TRUE(host.say(*sysop, "a", "yours is 80x23"));
    EXPECT_TRUE(form_running(ch));
    EXPECT_FALSE(sysop->contains("Rate Schedule"));  // not drawn into a wrap
    const std::string told = sysop->take();
    const std::size_t start = told.find("Forms need");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = told.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(end - start, 80u) << told;  // one line of an 80-column screen
    // Keys wait for a window that shows the form.
    sysop->type("5");
    host.pump_for(30, {sysop.get()});
    EXPECT_EQ(form_field_answer(ch, kRate), "");

    // Made larger, the window gets the form; each resize paints it again.
    sysop->resize(80, 24);
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("Rate Schedule"); }, {sysop.get()}));
    ASSERT_TRUE(keys(host, *sysop, "5", [&] { return form_field_answer(ch, kRate) == "5"; }));
    sysop->take();
    sysop->resize(120, 40);
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("Rate Schedule"); }, {sysop.get()}));
    EXPECT_EQ(count(sysop->take(), "\x1b[2J"), 1);
    EXPECT_EQ(form_field_answer(ch, kRate), "5");  // the answers stay

    // Made smaller again: told again, drawn again once it fits.
    sysop->resize(70, 24);
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("yours is 70x24"); }, {sysop.get()}));
    EXPECT_FALSE(sysop->contains("Rate Schedule"));
    // Ctrl-X leaves even so, and nothing is written.
    ASSERT_TRUE(keys(host, *sysop, "\x18", [&] { return sysop->contains(kRateMenuPrompt); }));
    EXPECT_FALSE(form_running(ch));
    EXPECT_FALSE(rate_on_file(host, *sysop, 5));
}

TEST(TerminalEndToEnd, EscEscAndCtrlXLeaveAFormFromAnyFieldWithoutSaving) {
    struct Case {
        const char *name;
        std::string keys;
    };
    const Case cases[] = {
        {"Esc Esc", "\x1b\x1b"},
        {"Ctrl-X", "\x18"},
        {"Esc, refused, Esc", "\x1b"},  // the first Esc runs the check, which refuses
    };
    NetTestHost host;
    auto sysop = host.connect(0);
    to_rate_menu(host, *sysop);
    const int16_t ch = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sysop->take();
        ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
        ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == kRate; }, {sysop.get()}));
        ASSERT_TRUE(keys(host, *sysop, "7\t", [&] { return form_current_field(ch) == kSun1; }));
        // A time that is no time: every other way out of the field is refused.
        ASSERT_TRUE(keys(host, *sysop, "99:99", [&] { return form_field_answer(ch, kSun1) == "99:99:00"; }));
        if (std::string(c.name) == "Esc, refused, Esc") {
            ASSERT_TRUE(keys(host, *sysop, "\x1b", [&] { return sysop->contains("Invalid Time Input Format"); }));
            EXPECT_EQ(form_current_field(ch), kSun1);
        }
        sysop->take();
        ASSERT_TRUE(keys(host, *sysop, c.keys, [&] { return sysop->contains(kRateMenuPrompt); }));
        EXPECT_FALSE(form_running(ch));
        EXPECT_EQ(int16_t(session_of(ch).status), SESSION_IN_MODULE);
        EXPECT_FALSE(rate_on_file(host, *sysop, 7));
    }
}

TEST(TerminalEndToEnd, TheLettersOfTheClosingChoicePickIt) {
    NetTestHost host;
    auto sysop = host.connect(0);
    to_rate_menu(host, *sysop);
    const int16_t ch = 0;
    // Opens the rate form with RATE and SUN1 filled in, and goes to DONE.
    const auto fill = [&](const char *rate) {
        ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
        ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == kRate; }, {sysop.get()}));
        ASSERT_TRUE(keys(host, *sysop, std::string(rate) + "\t08:00\x04", [&] { return form_current_field(ch) == kDone; }));
    };
    // E goes back to the first field.
    fill("8");
    ASSERT_TRUE(keys(host, *sysop, "e", [&] { return form_field_answer(ch, kDone) == "EDIT"; }));
    ASSERT_TRUE(keys(host, *sysop, "\r", [&] { return form_current_field(ch) == kRate; }));
    // Q quits: nothing written.
    ASSERT_TRUE(keys(host, *sysop, "\x04q", [&] { return form_field_answer(ch, kDone) == "QUIT"; }));
    sysop->take();
    ASSERT_TRUE(keys(host, *sysop, "\r", [&] { return sysop->contains(kRateMenuPrompt); }));
    EXPECT_FALSE(rate_on_file(host, *sysop, 8));
    // S saves.
    sysop->take();
    fill("9");
    ASSERT_TRUE(keys(host, *sysop, "S", [&] { return form_field_answer(ch, kDone) == "SAVE"; }));
    EXPECT_TRUE(form_running(ch));  // Enter confirms
    sysop->take();
    ASSERT_TRUE(keys(host, *sysop, "\r", [&] { return sysop->contains(kRateMenuPrompt); }));
    EXPECT_TRUE(rate_on_file(host, *sysop, 9));
}

TEST(TerminalEndToEnd, ALineModeClientGetsGoAheadAfterEachPrompt) {
    const std::string ga{char(TELNET_IAC), char(TELNET_GA)};
    NetTestHost host;
    auto line_mode = host.connect(0);
    line_mode->set_refuses_sga(true);
    auto character_mode = host.connect(0);
    ASSERT_TRUE(host.log_in(*line_mode, "Anna", host.password("Anna")));
    ASSERT_TRUE(host.log_in(*character_mode, "Bert", host.password("Bert")));
    // User id, password, the menu.
    EXPECT_GE(count(line_mode->telnet(), ga), 3);
    EXPECT_EQ(count(character_mode->telnet(), ga), 0);
    const int before = count(line_mode->telnet(), ga);
    ASSERT_TRUE(host.say(*line_mode, "w", kMenuPrompt));
    host.pump_until([&] { return count(line_mode->telnet(), ga) > before; }, {line_mode.get()});
    EXPECT_EQ(count(line_mode->telnet(), ga), before + 1);
}

}  // namespace
}  // namespace bbshost::test
