// line_editor_test.cpp - the line editor over a table of keystroke streams:
// lines that end, what is echoed, erasing, hidden input, over-long lines.
#include "bbshost/net/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bbshost {
namespace {

// Feeds keystroke streams to a `LineEditor` and checks the events it returns, the bytes it echoes
// and the text still unfinished. `feed` returns at most one event per call and moves `pos` on, so
// `run` calls it on the same chunk until nothing comes back, then goes to the next chunk with the
// editor's state kept. The chunks play the part of packets, which may cut a line end or an escape
// sequence in two. Expected echoes are exact byte strings, because erasing and cursor moves are
// shown by BS, blanks and rewritten characters.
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
        // Getting no event must mean that the chunk was used up; otherwise its remaining bytes
        // would be lost when the next chunk starts at 0.
        EXPECT_EQ(pos, chunk.size());
    }
    out.partial = editor.partial();
    return out;
}

LineEvent line(std::string text) { return {LineEvent::Kind::line, std::move(text)}; }
// A refused line reports no text, not even the part that fitted.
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
    // CR ends a line at once, and an LF or NUL right after it belongs to the same line end, even
    // in the next packet; LF followed by CR is two ends. One erased character echoes "\b \b", so
    // Ctrl-U after "abc" echoes that three times. Strings holding a NUL are given their length,
    // since the constructor would otherwise stop at it.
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
        // With a maximum of 8, "12345678" still fits. The 9 rings the bell and marks the line as
        // refused; further letters are silent, and erasing does not lift the mark. Each case gets
        // a new editor so that neither this mark nor a CR waiting for its LF reaches the next one.
        LineEditor editor(8);
        editor.set_hidden(c.hidden);
        const Outcome out = run(editor, c.chunks);
        EXPECT_EQ(out.events, c.events) << c.name;
        EXPECT_EQ(out.echo, c.echo) << c.name;
        EXPECT_EQ(out.partial, c.partial) << c.name;
    }
}

// The keys of a form edit the line; the echo moves the caller's cursor with
// BS and by writing characters again, so it needs no ANSI terminal.
TEST(LineEditor, EditsWithTheFormKeysAndEchoesWithoutEscapes) {
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<LineEvent> events;
        std::string echo;
    };
    // An insertion writes the new character and the tail, then steps back over the tail: "w",
    // Left, "a" echoes "w", "\b", "aw", "\b". Delete writes the tail plus a blank over the
    // leftover character: in "abc" with the cursor on b that is "c ", then two BS. Ctrl-U in the
    // middle first rewrites the tail to reach the end, then erases backwards.
    const Case cases[] = {
        {"Left then a letter inserts before the last", {"w\x1b[Da\r"}, {line("aw")}, "w\baw\b\r\n"},
        {"Left in the ESC O form", {"w\x1bODa\r"}, {line("aw")}, "w\baw\b\r\n"},
        {"Right moves back over what is there", {"ab\x1b[D\x1b[Dx\x1b[C\x1b[Cy\r"}, {line("xaby")},
         "ab\b\bxab\b\bab" "y\r\n"},
        {"Right at the end does nothing", {"a\x1b[C\x1b[Cb\r"}, {line("ab")}, "ab\r\n"},
        {"Left at the start does nothing", {"\x1b[Da\r"}, {line("a")}, "a\r\n"},
        {"Home and End", {"bc\x1b[Ha\x1b[Fd\r"}, {line("abcd")}, "bc\b\babc\b\bbcd\r\n"},
        {"Ctrl-A and Ctrl-E", {"bc\x01" "a\x05" "d\r"}, {line("abcd")}, "bc\b\babc\b\bbcd\r\n"},
        {"Home in the 1~ form, End in the 4~ form", {"b\x1b[1~a\x1b[4~c\r"}, {line("abc")},
         "b\bab\bbc\r\n"},
        {"Delete erases at the cursor", {"abc\x1b[D\x1b[D\x1b[3~\r"}, {line("ac")},
         "abc\b\bc \b\b\r\n"},
        {"Delete at the end does nothing", {"ab\x1b[3~\r"}, {line("ab")}, "ab\r\n"},
        {"Backspace in the middle", {"abc\x1b[D\b\r"}, {line("ac")}, "abc\b\bc \b\b\r\n"},
        {"Ctrl-U from the middle erases it all", {"abc\x1b[D\x1b[D\x15z\r"}, {line("z")},
         "abc\b\bbc\b \b\b \b\b \bz\r\n"},
        {"a sequence cut between packets", {"w\x1b", "[", "Da\r"}, {line("aw")}, "w\baw\b\r\n"},
        {"sequences that are no line key leave no trace",
         {"a\x1b[1;5C\x1b[2~\x1b[5~\x1b[Z\x1b[24;80R\x1b[99~\x04\x14\x18\x0c" "b\r"}, {line("ab")}, "ab\r\n"},
        {"Up with no history does nothing", {"a\x1b[A\x1b[Bb\r"}, {line("ab")}, "ab\r\n"},
    };
    for (const Case &c : cases) {
        LineEditor editor(8);
        const Outcome out = run(editor, c.chunks);
        EXPECT_EQ(out.events, c.events) << c.name;
        EXPECT_EQ(out.echo, c.echo) << c.name;
        // A sequence must be finished by its last byte; one still held open would take the next
        // key typed as its own.
        EXPECT_FALSE(editor.pending()) << c.name;
    }
}

TEST(LineEditor, AnEscapeAloneWaitsAndThenIsDropped) {
    LineEditor editor(16);
    std::string echo;
    size_t pos = 0;
    const std::string in = "ab\x1b";
    // ESC at the end of the input may be a key alone or the start of a sequence, so it is held
    // back and `pending` says so.
    EXPECT_FALSE(editor.feed(in, pos, echo));
    EXPECT_TRUE(editor.pending());
    // Tells the editor that no more of the sequence is coming. It drops the ESC only; the "ab"
    // typed before it stays in the line.
    editor.timeout();
    EXPECT_FALSE(editor.pending());
    const std::string rest = "c\r";
    pos = 0;
    EXPECT_EQ(editor.feed(rest, pos, echo), line("abc"));  // the c is typed, not part of a sequence
}

TEST(LineEditor, UpAndDownRecallTheLinesRemembered) {
    LineEditor editor(16);
    for (const char *remembered : {"w", "a", "a", "", "v r l"}) editor.remember(remembered);
    EXPECT_EQ(editor.history(), (std::deque<std::string>{"w", "a", "v r l"}));  // no empty line, no repeat

    const std::string up = "\x1b[A", down = "\x1b[B";
    struct Case {
        const char *name;
        std::string keys;
        LineEvent event;
        std::string echo;
    };
    // A recall erases what is shown before writing the other line, so leaving "v r l" costs five
    // "\b \b". With three lines remembered, the fourth and fifth Up find nothing older and echo
    // nothing. The unfinished "x" is set aside by Up and comes back with Down.
    const Case cases[] = {
        {"Up: the newest", up + "\r", line("v r l"), "v r l\r\n"},
        {"Up twice: the one before", up + up + "\r", line("a"), "v r l\b \b\b \b\b \b\b \b\b \ba\r\n"},
        {"Up past the oldest stays there", up + up + up + up + up + "\r", line("w"),
         "v r l\b \b\b \b\b \b\b \b\b \ba\b \bw\r\n"},
        {"Down past the newest gives back the line being typed", "x" + up + down + "\r", line("x"),
         "x\b \bv r l\b \b\b \b\b \b\b \b\b \bx\r\n"},
        {"Down with nothing recalled does nothing", "x" + down + "\r", line("x"), "x\r\n"},
        {"a recalled line can be edited", up + up + "\x1b[Hx\r", line("xa"), "v r l\b \b\b \b\b \b\b \b\b \ba\bxa\b\r\n"},
    };
    for (const Case &c : cases) {
        // The copy brings the history along but leaves the original untouched, so no case starts
        // from a line recalled by the one before.
        LineEditor copy = editor;
        std::string echo;
        size_t pos = 0;
        EXPECT_EQ(copy.feed(c.keys, pos, echo), c.event) << c.name;
        EXPECT_EQ(echo, c.echo) << c.name;
    }

    // Hidden input (a password) recalls nothing and shows nothing.
    LineEditor hidden = editor;
    hidden.set_hidden(true);
    std::string echo;
    size_t pos = 0;
    // The Up sequence is still consumed as a key; none of its bytes end up in the password.
    EXPECT_EQ(hidden.feed(up + "pw\r", pos, echo), line("pw"));
    EXPECT_EQ(echo, "\r\n");

    // The history keeps its last lines only.
    LineEditor many(16);
    for (int i = 0; i < 30; ++i) many.remember("line " + std::to_string(i));
    ASSERT_EQ(many.history().size(), LineEditor::history_size);
    EXPECT_EQ(many.history().front(), "line 10");
    EXPECT_EQ(many.history().back(), "line 29");
}

TEST(LineEditor, StopsAtEachLineSoTheModeCanChange) {
    LineEditor editor(32);
    std::string echo;
    const std::string in = "alice\r\nsecret\r\n";
    size_t pos = 0;
    EXPECT_EQ(editor.feed(in, pos, echo), line("alice"));
    // Works only because `feed` returned at the end of "alice" with "secret" still unread; reading
    // on would have echoed it.
    editor.set_hidden(true);
    EXPECT_EQ(editor.feed(in, pos, echo), line("secret"));
    EXPECT_EQ(echo, "alice\r\n\r\n");
    // The LF after the last CR is taken in the same call as the line, so no third call is needed
    // to reach the end.
    EXPECT_EQ(pos, in.size());
}

TEST(LineEditor, TelnetEraseCommands) {
    LineEditor editor(32);
    std::string echo;
    size_t pos = 0;
    editor.feed("abc", pos, echo);
    // The erase commands arrive outside the typed bytes, so they have their own methods, echoing
    // as Backspace and Ctrl-U do: one "\b \b" for the c, then two for "ab".
    editor.erase_char(echo);
    EXPECT_EQ(editor.partial(), "ab");
    editor.erase_line(echo);
    EXPECT_EQ(editor.partial(), "");
    EXPECT_EQ(echo, "abc\b \b\b \b\b \b");
}

}  // namespace
}  // namespace bbshost
