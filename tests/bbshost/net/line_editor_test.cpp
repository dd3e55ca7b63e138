// line_editor_test.cpp - the line editor over a table of keystroke streams:
// lines that end, what is echoed, erasing, hidden input, over-long lines.
#include "bbshost/net/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bbshost {
namespace {

struct Outcome {
    std::vector<LineEvent> events;
    std::string echo;
    std::string partial;
};

Outcome run(LineEditor &editor, const std::vector<std::string> &chunks) {
    Outcome out;
    for (const std::string &chunk : chunks) {
        size_t pos = 0;
        while (auto event = editor.feed(chunk, pos, out.echo)) out.events.push_back(*event);
        EXPECT_EQ(pos, chunk.size());
    }
    out.partial = editor.partial();
    return out;
}

LineEvent line(std::string text) { return {LineEvent::Kind::line, std::move(text)}; }
const LineEvent too_long{LineEvent::Kind::too_long, ""};

TEST(LineEditor, EndsLinesAndEchoes) {
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        bool hidden;
        std::vector<LineEvent> events;
        std::string echo;
        std::string partial;
    };
    const Case cases[] = {
        {"CR LF", {"abc\r\n"}, false, {line("abc")}, "abc\r\n", ""},
        {"CR NUL", {std::string("abc\r\0", 5)}, false, {line("abc")}, "abc\r\n", ""},
        {"bare LF", {"abc\n"}, false, {line("abc")}, "abc\r\n", ""},
        {"bare CR", {"abc\r"}, false, {line("abc")}, "abc\r\n", ""},
        {"CR then LF in the next packet", {"abc\r", "\ndef\r\n"}, false, {line("abc"), line("def")},
         "abc\r\ndef\r\n", ""},
        {"two CR LF are two lines", {"\r\n\r\n"}, false, {line(""), line("")}, "\r\n\r\n", ""},
        {"LF CR is two lines", {"a\n\r"}, false, {line("a"), line("")}, "a\r\n\r\n", ""},
        {"several lines in one packet", {"R L\r\nX\n"}, false, {line("R L"), line("X")}, "R L\r\nX\r\n", ""},
        {"partial line kept", {"ab", "c"}, false, {}, "abc", "abc"},
        {"backspace", {"abx\bc\r"}, false, {line("abc")}, "abx\b \bc\r\n", ""},
        {"DEL", {"abx\x7f\r"}, false, {line("ab")}, "abx\b \b\r\n", ""},
        {"erasing an empty line echoes nothing", {"\b\x7f" "a\r"}, false, {line("a")}, "a\r\n", ""},
        {"Ctrl-U erases the line", {"abc\x15x\r"}, false, {line("x")}, "abc\b \b\b \b\b \bx\r\n", ""},
        {"tab is a blank", {"a\tb\r"}, false, {line("a b")}, "a b\r\n", ""},
        {"control bytes and 8-bit bytes are ignored", {"a\x03\x1f\x07\xff\x80" "b\r"}, false, {line("ab")},
         "ab\r\n", ""},
        {"ESC and a byte is no key", {"a\x1b\xff" "b\r"}, false, {line("ab")}, "ab\r\n", ""},
        {"NUL alone is ignored", {std::string("a\0b\r", 4)}, false, {line("ab")}, "ab\r\n", ""},
        {"hidden echoes only the line end", {"se\bcret\r\n"}, true, {line("scret")}, "\r\n", ""},
        {"at the maximum", {"12345678\r"}, false, {line("12345678")}, "12345678\r\n", ""},
        {"past the maximum: bell once, line refused", {"123456789ab\r"}, false, {too_long},
         "12345678\a\r\n", ""},
        {"after a refused line the next one counts", {"123456789\rok\r"}, false, {too_long, line("ok")},
         "12345678\a\r\nok\r\n", ""},
        {"erasing at the maximum does not save the line", {"123456789\b\r"}, false, {too_long},
         "12345678\a\b \b\r\n", ""},
    };
    for (const Case &c : cases) {
        LineEditor editor(8);
        editor.set_hidden(c.hidden);
        const Outcome out = run(editor, c.chunks);
        EXPECT_EQ(out.events, c.events) << c.name;
        EXPECT_EQ(out.echo, c.echo) << c.name;
        EXPECT_EQ(out.partial, c.partial) << c.name;
    }
}

TEST(LineEditor, StopsAtEachLineSoTheModeCanChange) {
    LineEditor editor(32);
    std::string echo;
    const std::string in = "alice\r\nsecret\r\n";
    size_t pos = 0;
    EXPECT_EQ(editor.feed(in, pos, echo), line("alice"));
    editor.set_hidden(true);
    EXPECT_EQ(editor.feed(in, pos, echo), line("secret"));
    EXPECT_EQ(echo, "alice\r\n\r\n");
    EXPECT_EQ(pos, in.size());
}

TEST(LineEditor, TelnetEraseCommands) {
    LineEditor editor(32);
    std::string echo;
    size_t pos = 0;
    editor.feed("abc", pos, echo);
    editor.erase_char(echo);
    EXPECT_EQ(editor.partial(), "ab");
    editor.erase_line(echo);
    EXPECT_EQ(editor.partial(), "");
    EXPECT_EQ(echo, "abc\b \b\b \b\b \b");
}

}  // namespace
}  // namespace bbshost
