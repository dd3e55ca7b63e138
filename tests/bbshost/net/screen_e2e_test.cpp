// screen_e2e_test.cpp - the caller's screen over real sockets: a notice that
// arrives while the caller types is put on a line of its own and the prompt
// and the half-typed line are drawn again after it (a password's characters
// not); text is broken at word boundaries for the window's width with
// nothing broken and no escape sequence lost; and the prices and who-is-on
// tables come a window's rows at a time with "More (Enter, q)".
//
// The demo data: Gus (GUEST) pays 24 credits a minute on group 1, so at 240
// credits he is at the 10-minute mark and the next tick tells him of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/accounts/account_store.h"
#include "line_screen.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

constexpr const char *kMoment = "2024-03-04 12:00:00";
constexpr const char *kAnnaMenuPrompt = "Choice (A, P, W, G): ";
constexpr const char *kHome = "\x1b[H";
constexpr const char *kDelete = "\x1b[3~";
constexpr const char *kMore = "More (Enter, q) ";

// True once CLIENT has received AFTER somewhere after the first FIRST.
bool has_after(const TelnetClient &client, std::string_view first, std::string_view after) {
    const std::size_t at = client.text().find(first);
    return at != std::string::npos && client.text().find(after, at + first.size()) != std::string::npos;
}

// TEXT without its escape sequences, split into words at blanks, line ends
// and NULs.
std::vector<std::string> words_of(const std::string &text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x1b') {
            if (i + 1 < text.size() && text[i + 1] == '[') {
                i += 2;
                while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (c == ' ' || c == '\r' || c == '\n' || c == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::size_t count(const std::string &text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(ScreenEndToEnd, ANoticeWhileTypingComesOnItsOwnLineAndThePromptAndTheLineFollow) {
    struct Case {
        const char *what;
        std::string keys;       // typed before the notice
        std::string line;       // what they show after the prompt
        int cursor;             // the cursor's place in it
        std::string rest;       // typed after the notice, Enter last
        const char *result;     // what the finished line shows
    };
    const Case cases[] = {
        {"nothing typed", "", "", 0, "a\r", "Balance:"},
        {"a word typed", "w", "w", 1, "\r", "on.\r\n"},
        {"the cursor inside the line", std::string("xa") + kHome, "xa", 0, std::string(kDelete) + "\r", "Balance:"},
    };
    const std::string notice = "About 10 minutes of credit left at 24 credits per minute.";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NetTestHost host;
        set_balance(host, "Gus", 240, kMoment);  // exactly 10 minutes: nothing told yet
        auto gus = host.connect(0);
        ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
        ASSERT_FALSE(gus->contains("of credit left"));
        const std::size_t before = gus->text().size();
        gus->type(c.keys);
        ASSERT_TRUE(host.pump_until([&] { return gus->text().size() >= before + c.line.size(); }, {gus.get()}));
        host.advance(15);  // one tick: 234 credits, below the mark
        ASSERT_TRUE(host.pump_until([&] { return has_after(*gus, notice, kAnnaMenuPrompt + c.line); }, {gus.get()}))
            << gus->text();

        LineScreen screen(80);
        screen.feed(gus->text());
        const std::size_t told = screen.find_row(notice);
        ASSERT_LT(told, screen.row_count()) << screen.capture();
        ASSERT_GT(told, 0u);
        EXPECT_EQ(screen.row(told), notice) << screen.capture();
        EXPECT_EQ(screen.row(told - 1), trimmed(kAnnaMenuPrompt + c.line)) << screen.capture();
        EXPECT_EQ(screen.row(told + 1), trimmed(kAnnaMenuPrompt + c.line)) << screen.capture();
        EXPECT_EQ(screen.cursor_row(), told + 1) << screen.capture();
        EXPECT_EQ(screen.cursor_column(), int(std::string_view(kAnnaMenuPrompt).size()) + c.cursor);

        // The line goes on from where it was and does what it says.
        gus->type(c.rest);
        EXPECT_TRUE(host.pump_until([&] { return has_after(*gus, notice, c.result); }, {gus.get()})) << gus->text();
        EXPECT_TRUE(host.pump_until([&] { return count(gus->text(), kAnnaMenuPrompt) == 3; }, {gus.get()}));
        EXPECT_FALSE(has_after(*gus, notice, "That is not a choice here.")) << gus->text();
    }
}

// A line-mode client (one that keeps go-ahead) is sent the prompt again with
// IAC GA after it, so that it shows it.
TEST(ScreenEndToEnd, ALineModeClientIsSentThePromptAgainWithGoAhead) {
    const std::string go_ahead = {char(0xff), char(0xf9)};
    const std::string notice = "About 10 minutes of credit left at 24 credits per minute.";
    NetTestHost host;
    set_balance(host, "Gus", 240, kMoment);
    auto gus = host.connect(0);
    gus->set_refuses_sga(true);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    host.pump_for(50, {gus.get()});
    const std::size_t before = count(gus->telnet(), go_ahead);
    EXPECT_GE(before, 1u);
    host.advance(15);
    ASSERT_TRUE(host.pump_until([&] { return has_after(*gus, notice, kAnnaMenuPrompt); }, {gus.get()}))
        << gus->text();
    EXPECT_TRUE(host.pump_until([&] { return count(gus->telnet(), go_ahead) > before; }, {gus.get()}));
    LineScreen screen(80);
    screen.feed(gus->text());
    const std::size_t told = screen.find_row(notice);
    EXPECT_EQ(screen.row(told + 1), trimmed(kAnnaMenuPrompt)) << screen.capture();
    EXPECT_EQ(screen.cursor_row(), told + 1);
}

// The module's own prompt, which the host knows only as what the module sent
// last, comes again after a price change told at the change minute.
TEST(ScreenEndToEnd, AModulesPromptComesAgainAfterAPriceChange) {
        NetTestOptions options;
    options.start = "2024-03-04 17:59:30";  // Monday: 18:00 changes group 1's price
    NetTestHost host(options);
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    host.pump_for(50, {sysop.get()});
    sysop->type("l");
    ASSERT_TRUE(host.pump_until([&] { return has_after(*sysop, kRateMenuPrompt, "l"); }, {sysop.get()}));
    host.advance(60);  // 18:00:30
    const std::string changed = "The price on your line has changed:";
    ASSERT_TRUE(host.pump_until([&] { return has_after(*sysop, changed, std::string(kRateMenuPrompt) + "l"); },
                                {sysop.get()}))
        << sysop->text();

    LineScreen screen(80);
    screen.feed(sysop->text());
    const std::size_t told = screen.find_row(changed);
    ASSERT_LT(told, screen.row_count()) << screen.capture();
    EXPECT_TRUE(screen.row(told).starts_with(changed)) << screen.capture();
    const std::size_t prompt = screen.find_row(kRateMenuPrompt);
    ASSERT_LT(prompt, told);
    EXPECT_EQ(screen.cursor_row(), screen.find_row(kRateMenuPrompt, told));
    EXPECT_EQ(screen.row(screen.cursor_row()), screen.row(prompt)) << screen.capture();
    EXPECT_TRUE(screen.row(prompt).ends_with(std::string(kRateMenuPrompt) + "l")) << screen.capture();
    EXPECT_EQ(screen.cursor_column(), int(screen.row(prompt).size()));
    EXPECT_EQ(screen.overflows(), 0);

    sysop->type("\r");
    EXPECT_TRUE(host.pump_until([&] { return has_after(*sysop, changed, "End of the list."); }, {sysop.get()}))
        << sysop->text();
}

TEST(ScreenEndToEnd, TheLoginPromptsComeAgainAfterANoticeAndAPasswordStaysHidden) {
    // AYT ("are you there?") is answered at once, whatever the caller is
    // typing: the host's own notice at the login prompts.
    const std::string ayt = {char(0xff), char(0xf6)};
    NetTestHost host;
    auto gus = host.connect(0);
    ASSERT_TRUE(host.pump_until([&] { return gus->contains("User id: "); }, {gus.get()}));
    gus->type("Gu");
    ASSERT_TRUE(host.pump_until([&] { return gus->contains("User id: Gu"); }, {gus.get()}));
    gus->send_raw(ayt);
    ASSERT_TRUE(host.pump_until([&] { return has_after(*gus, "[Yes]", "User id: Gu"); }, {gus.get()}))
        << gus->text();
    {
        LineScreen screen(80);
        screen.feed(gus->text());
        const std::size_t yes = screen.find_row("[Yes]");
        EXPECT_EQ(screen.row(yes), "[Yes]") << screen.capture();
        EXPECT_EQ(screen.row(yes - 1), "User id: Gu");
        EXPECT_EQ(screen.row(yes + 1), "User id: Gu");
        EXPECT_EQ(screen.cursor_row(), yes + 1);
        EXPECT_EQ(screen.cursor_column(), 11);
    }
    gus->line("s");
    ASSERT_TRUE(host.pump_until([&] { return gus->contains("Password: "); }, {gus.get()}));
    gus->take();
    const std::string password = host.password("Gus");
    gus->type(password.substr(0, 3));
    host.pump_for(50, {gus.get()});
    gus->send_raw(ayt);
    ASSERT_TRUE(host.pump_until([&] { return has_after(*gus, "[Yes]", "Password: "); }, {gus.get()}))
        << gus->text();
    EXPECT_EQ(gus->text(), "\r\n[Yes]\r\nPassword: ");  // nothing of the password
    gus->line(password.substr(3));
    EXPECT_TRUE(host.pump_until([&] { return gus->contains(kMenuPrompt); }, {gus.get()})) << gus->text();
    EXPECT_TRUE(host.logged("Gus: logon"));
}

// Logs ANNA in on a window of COLUMNS, asks for A, P and W and a word that is
// no choice, and returns everything she was sent.
std::string session_at(int columns) {
    NetTestHost host;
    auto anna = host.connect(0);
    anna->set_window(columns, 60);
    EXPECT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    for (const char *line : {"a", "p", "w", "nothing"}) {
        const std::size_t prompts = count(anna->text(), kMenuPrompt);
        anna->line(line);
        EXPECT_TRUE(host.pump_until([&] { return count(anna->text(), kMenuPrompt) > prompts; }, {anna.get()}))
            << line;
    }
    return anna->text();
}

TEST(ScreenEndToEnd, TextIsBrokenAtWordBoundariesForTheWindow) {
    const std::string wide = session_at(250);
    struct Case {
        int columns;
        const char *ends;    // a row that ends so at this width
        const char *starts;  // and the row after it
    };
    const Case cases[] = {
        {40, "On this line: 20 credits per minute", "until 18:00, then 12."},
        {80, "On this line: 20 credits per minute until 18:00, then 12.", "  A  Your account"},
        {132, "On this line: 20 credits per minute until 18:00, then 12.", "  A  Your account"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string text = session_at(c.columns);
        LineScreen screen(c.columns);
        screen.feed(text);
        EXPECT_EQ(screen.overflows(), 0) << screen.capture();
        // Nothing breaks a word; no escape sequence is lost.
        EXPECT_EQ(words_of(text), words_of(wide));
        EXPECT_EQ(count(text, "\x1b["), count(wide, "\x1b["));
        const std::size_t row = screen.find_row(c.ends);
        ASSERT_LT(row, screen.row_count()) << screen.capture();
        EXPECT_EQ(screen.row(row), c.ends) << screen.capture();
        if (std::string_view(c.starts) != "  A  Your account") {
            EXPECT_EQ(screen.row(row + 1), c.starts) << screen.capture();
        } else {
            EXPECT_EQ(screen.row(row + 3), c.starts) << screen.capture();
        }
    }
    // Where everything fits, nothing changes.
    EXPECT_EQ(session_at(80), wide);
}

TEST(ScreenEndToEnd, AResizedWindowIsWrittenForItsNewWidth) {
    NetTestHost host;
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    anna->resize(40, 60);
    host.pump_for(50, {anna.get()});
    anna->take();
    ASSERT_TRUE(host.say(*anna, "p", kMenuPrompt));
    LineScreen screen(40);
    screen.feed(anna->text());
    EXPECT_EQ(screen.overflows(), 0) << screen.capture();
    EXPECT_LT(screen.find_row("On this line now: 20 credits per minute"), screen.row_count()) << screen.capture();
    // The table's rows keep to one line each on the narrow window.
    EXPECT_LT(screen.find_row("  next Mon 08:00 a week from now    20"), screen.row_count()) << screen.capture();
    EXPECT_EQ(screen.row(screen.find_row("Prices on this line")), "Prices on this line through the week")
        << screen.capture();
}

TEST(ScreenEndToEnd, LongTablesComeAWindowsRowsAtATime) {
    struct Case {
        const char *what;
        const char *command;
        int rows;
        std::vector<std::string> answers;  // at each More
        const char *first;                 // on the first page
        const char *last;                  // on the last page
        bool last_shown;                   // the last page came (not stopped)
    };
    const Case cases[] = {
        {"P on 10 rows, Enter", "p", 10, {""}, "  now            18:00", "  next Mon 08:00 a week from now", true},
        {"P on 10 rows, q stops", "p", 10, {"q"}, "  now            18:00", "  next Mon 08:00 a week from now",
         false},
        {"P on 6 rows: four pages", "p", 6, {"", "", ""}, "On this line now:", "  next Mon 08:00 a week from now",
         true},
        {"W on 5 rows, Enter", "w", 5, {""}, "  Channel  Group", "4 callers on.", true},
        {"W on 5 rows, q stops", "w", 5, {"Q"}, "  Channel  Group", "4 callers on.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NetTestHost host;
        auto anna = host.connect(0);
        auto gus = host.connect(0);
        auto bert = host.connect(1);
        auto sysop = host.connect(1);
        anna->set_window(80, c.rows);
        ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
        ASSERT_TRUE(host.log_in(*bert, "Bert", host.password("Bert")));
        ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
        ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
        anna->take();

        anna->line(c.command);
        for (std::size_t page = 0; page < c.answers.size(); ++page) {
            ASSERT_TRUE(host.pump_until([&] { return count(anna->text(), kMore) == page + 1; }, {anna.get()}))
                << anna->text();
            host.pump_for(30, {anna.get()});
            EXPECT_FALSE(anna->contains(c.last)) << anna->text();
            EXPECT_FALSE(anna->contains(kMenuPrompt)) << anna->text();
            if (page == 0) {
                EXPECT_TRUE(anna->contains(c.first)) << anna->text();
            }
            anna->line(c.answers[page]);
        }
        ASSERT_TRUE(host.pump_until([&] { return anna->contains(kMenuPrompt); }, {anna.get()})) << anna->text();
        EXPECT_EQ(anna->contains(c.last), c.last_shown) << anna->text();
        EXPECT_EQ(count(anna->text(), kMore), c.answers.size());

        // Each page and its question fit the window: below the command's row,
        // or the More before, at most ROWS rows to each More.
        LineScreen screen(80);
        screen.feed(anna->text());
        EXPECT_EQ(screen.overflows(), 0);
        std::size_t top = 0;
        for (std::size_t more = screen.find_row(kMore); more < screen.row_count();
             more = screen.find_row(kMore, more + 1)) {
            EXPECT_LE(more - top, std::size_t(c.rows)) << screen.capture();
            top = more;
        }
        // The menu works on.
        anna->take();
        EXPECT_TRUE(host.say(*anna, "a", "Balance:"));
    }
}

TEST(ScreenEndToEnd, PAndItsPromptFitAnEightyByTwentyFourWindow) {
    NetTestHost host;
    auto anna = host.connect(0);  // 80 x 24
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    ASSERT_TRUE(host.pump_until([&] { return anna->contains(kAnnaMenuPrompt); }, {anna.get()}));
    anna->take();
    ASSERT_TRUE(host.say(*anna, "p", kMenuPrompt));
    EXPECT_FALSE(anna->contains(kMore)) << anna->text();
    LineScreen screen(80);
    screen.feed(std::string(kAnnaMenuPrompt) + anna->text());
    // The command's row, the whole table and the prompt after it.
    EXPECT_EQ(screen.row(0), std::string(kAnnaMenuPrompt) + "p");
    EXPECT_TRUE(screen.row(2).starts_with("On this line now: ")) << screen.capture();
    EXPECT_EQ(screen.row(screen.cursor_row()), trimmed(kAnnaMenuPrompt)) << screen.capture();
    EXPECT_LE(screen.cursor_row() + 1, 24u) << screen.capture();
    EXPECT_EQ(screen.overflows(), 0);
}

}  // namespace
}  // namespace bbshost::test
