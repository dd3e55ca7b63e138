// word_wrap_test.cpp - texts broken for a caller's window: at word
// boundaries, no line past the width, escape sequences neither cut nor
// counted, the texts' own line ends kept, and texts that fit untouched; and
// long texts a page at a time.
#include "bbshost/net/word_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/net/text_pager.h"

namespace bbshost {
namespace {

// The widest line of TEXT, escape sequences not counted.
int widest_line(const std::string &text) {
    int widest = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        widest = std::max(widest, visible_width(text.substr(start, end - start)));
        if (end == std::string::npos) return widest;
        start = end + 1;
    }
}

// The words of TEXT, whatever the blanks and line ends between them.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

TEST(WordWrap, BreaksAtWordBoundariesForTheWidth) {
    const std::string logon = "Your credit is low: please top up your account before the price changes at 18:00.\n";
    const std::string coloured = "\x1b[1;36mbbshost\x1b[0m  channel 0, group 1: \x1b[1;33mwelcome\x1b[0m to the host\n";
    struct Case {
        int width;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        // Fits: exactly as it is, blanks and all.
        {80, "Choice (A, P, W, G): ", "Choice (A, P, W, G): "},
        {80, "  From           To                 Price\n", "  From           To                 Price\n"},
        {132, logon, logon},
        {80, std::string(80, '-') + "\n", std::string(80, '-') + "\n"},
        // Past the width: the blank before the word that does not fit
        // becomes the line end.
        {80, logon, "Your credit is low: please top up your account before the price changes at\n18:00.\n"},
        {40, logon, "Your credit is low: please top up your\naccount before the price changes at\n18:00.\n"},
        {40, "On this line: 20 credits per minute until 18:00, then 12.\n",
         "On this line: 20 credits per minute\nuntil 18:00, then 12.\n"},
        // A run of blanks at the break goes with it.
        {8, "aaaa    bbbb", "aaaa\nbbbb"},
        // The text's own line ends stay; each line is measured from its start.
        {10, "one two\nthree four five\n", "one two\nthree four\nfive\n"},
        // Escape sequences take no columns and stay whole, with their word.
        {80, coloured, coloured},
        {30, coloured,
         "\x1b[1;36mbbshost\x1b[0m  channel 0, group 1:\n\x1b[1;33mwelcome\x1b[0m to the host\n"},
        // A word longer than a line is cut at the width.
        {10, "a abcdefghijklmno", "a\nabcdefghij\nklmno"},
        // Placing the cursor moves the column.
        {10, "abcdefgh\x1b[1;1Habc defg", "abcdefgh\x1b[1;1Habc defg"},
        // 0: no window known to break for.
        {0, logon, logon},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << ": " << c.text);
        WordWrap wrap;
        const std::string out = wrap.wrap(c.text, c.width);
        EXPECT_EQ(out, c.expected);
        if (c.width > 0 && c.text.find('H') == std::string::npos) {  // a placed cursor starts a line anew
            EXPECT_LE(widest_line(out), c.width);
        }
        EXPECT_EQ(words(out).size(), words(c.text).size() + (c.text.find("abcdefghijklmno") != std::string::npos));
    }
}

TEST(WordWrap, FollowsTheColumnFromOnePieceToTheNext) {
    struct Case {
        const char *what;
        int width;
        std::vector<std::string> pieces;
        std::string expected;  // all pieces' output
    };
    const Case cases[] = {
        {"a prompt, then a notice that runs on", 20, {"Choice: ", "one two three four"},
         "Choice: one two\nthree four"},
        {"an escape sequence cut between pieces is held back whole", 10, {"abc \x1b[1", ";33mdefgh ijk"},
         "abc \x1b[1;33mdefgh\nijk"},
        {"a word cut between pieces: its rest is cut at the width", 10, {"abcdef", "ghijkl"}, "abcdefghij\nkl"},
        {"a line end resets the column", 10, {"abcdefgh\n", "abcdefgh"}, "abcdefgh\nabcdefgh"},
        {"UTF-8 continuation bytes take no column", 4, {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 x"},
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\nx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WordWrap wrap;
        std::string out;
        for (const std::string &piece : c.pieces) out += wrap.wrap(piece, c.width);
        EXPECT_EQ(out, c.expected);
    }

    // Output that did not go through the wrapper moved the cursor.
    WordWrap wrap;
    EXPECT_EQ(wrap.wrap("Choice: ", 20), "Choice: ");
    EXPECT_EQ(wrap.column(), 8);
    wrap.set_column(0);
    EXPECT_EQ(wrap.wrap("one two three four", 20), "one two three four");
}

TEST(WordWrap, VisibleWidthCountsNoSequences) {
    EXPECT_EQ(visible_width(""), 0);
    EXPECT_EQ(visible_width("Choice (A, P, W, G): "), 21);
    EXPECT_EQ(visible_width("\x1b[1;33mA\x1b[0m  Your account"), 15);
    EXPECT_EQ(visible_width("\x1b" "7x\x1b" "8"), 1);
    EXPECT_EQ(visible_width("caf\xc3\xa9"), 4);
    EXPECT_EQ(visible_width("a\tb\x07"), 2);
}

TEST(TextPager, PagesOfTheRowsLessOneAndQStops) {
    std::string text;
    for (int i = 1; i <= 10; ++i) text += "line " + std::to_string(i) + "\n";
    TextPager pager;
    pager.start(text, 5);
    EXPECT_EQ(pager.next_page(), "line 1\nline 2\nline 3\nline 4\n");
    EXPECT_TRUE(pager.more());
    EXPECT_EQ(pager.next_page(), "line 5\nline 6\nline 7\nline 8\n");
    EXPECT_EQ(pager.next_page(), "line 9\nline 10\n");
    EXPECT_FALSE(pager.more());

    // A text that fits is one page; a window of one row still moves on.
    pager.start(text, 24);
    EXPECT_EQ(pager.next_page(), text);
    EXPECT_FALSE(pager.more());
    pager.start("a\nb\nno line end", 1);
    EXPECT_EQ(pager.next_page(), "a\n");
    EXPECT_EQ(pager.next_page(), "b\n");
    EXPECT_EQ(pager.next_page(), "no line end");
    EXPECT_FALSE(pager.more());

    pager.start(text, 5);
    pager.next_page();
    pager.stop();
    EXPECT_FALSE(pager.more());

    struct Answer {
        const char *line;
        bool stops;
    };
    for (const Answer &a : {Answer{"", false}, Answer{"q", true}, Answer{"Q", true}, Answer{"  quit", true},
                            Answer{"x", false}, Answer{" ", false}})
        EXPECT_EQ(TextPager::stops(a.line), a.stops) << a.line;
}

}  // namespace
}  // namespace bbshost
