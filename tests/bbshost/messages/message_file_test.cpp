// message_file_test.cpp - reading message files and checking them against a
// module description: each broken file is refused with an error that names
// the file, the line or entry, and what was expected.
#include <gtest/gtest.h>

#include <map>

#include "bbshost/messages/message_file.h"

namespace bbshost {
namespace {

// This is the contract that good_entries below fulfils: message 9 takes no arguments, 10 one text,
// 15 one number and 22 two numbers. The misfit cases each break one of these declarations, so a
// number or kind changed here must also be changed in good_entries and in the expected errors.
const char *const description_text = R"(
title = "Test module"
message_file = "test.mcv"
[options]
3 = "yesno"
4 = "number"
[messages]
9 = []
10 = ["text"]
15 = ["number"]
22 = ["number", "number"]
[screens]
numbers = [28]
)";

ModuleDescription description() {
    return parse_module_description_text(description_text, "TEST.MDF");
}

// The entries of a file that fits the description, by name; a case replaces
// or drops some of them.
const std::vector<std::pair<std::string, std::string>> good_entries = {
    {"option 3", "option 3 yesno = yes"},
    {"option 4", "option 4 number 0..32767 = 10"},
    {"message 9", "message 9 = \"----\\n\""},
    {"message 10", "message 10 = \"VELKO %s\\n\""},
    {"message 15", "message 15 = \"  %5d\\n\""},
    {"message 22", "message 22 = \"%2d %5d\\n\""},
    {"screen 28", "screen 28 <<END\nRate _____\nEND"},
};

// Builds the file in the order of good_entries, not in the sorted order of the map. A replacement
// may hold several lines, which pushes later entries down. A key that matches no entry is ignored
// without notice, so an additional entry has to ride along in the replacement of an existing one.
std::string file_text(const std::map<std::string, std::string> &changes = {}) {
    std::string text;
    for (const auto &[key, entry] : good_entries) {
        auto changed = changes.find(key);
        // Both branches are const strings that outlive the loop step, so the reference binds to
        // one of them without a copy.
        const std::string &line = changed == changes.end() ? entry : changed->second;
        // An empty replacement drops the entry together with its line end, so the entries after it
        // move up by one line.
        if (!line.empty()) text += line + "\n";
    }
    return text;
}

TEST(MessageFile, GoodFileFitsItsDescription) {
    MessageFile file = parse_message_file_text(file_text(), "test.mcv");
    EXPECT_TRUE(check_message_file(file, description()).empty());
    // A yesno option is stored as a number too: "yes" reads as 1.
    EXPECT_EQ(file.options.at(3).value, 1);
    EXPECT_EQ(file.options.at(4).value, 10);
    // Lines count from 1, and option 4 is the second entry.
    EXPECT_EQ(file.options.at(4).line, 2);
    EXPECT_EQ(file.messages.at(22).text.argument_kinds().size(), 2u);
    const Screen &screen = file.screens.at(28).screen;
    ASSERT_EQ(screen.fields.size(), 1u);
    // Rows and columns count from 0, unlike file lines. In "Rate _____" the word and the blank
    // fill columns 0 to 4, so the field starts at column 5, and its five underscores give the
    // width.
    EXPECT_EQ(screen.fields[0].row, 0);
    EXPECT_EQ(screen.fields[0].column, 5);
    EXPECT_EQ(screen.fields[0].width, 5);
    // The stored line keeps only the fixed text: the underscores are taken out, and the blank left
    // at the end goes with them.
    EXPECT_EQ(screen.lines[0], "Rate");
}

// Quoted pieces are joined with nothing between them, whether they share a line or continue on the
// next, so "slash" and "same line" become "slashsame line". A '#' after the closing quote starts a
// comment, while one inside the quotes is text. The doubled backslashes put a single backslash
// into the file, which leaves the escapes for the reader to decode.
TEST(MessageFile, TextsContinueOverLinesWithEscapes) {
    MessageFile file = parse_message_file_text(
        "message 11 = \"\\e[1mC\\e[0m menu\\n\"   # comment\n"
        "             \"tab\\there \\\"quoted\\\" back\\\\slash\" \"same line\"\n"
        "\n"
        "message 12 = \"# not a comment\"\n",
        "t.mcv");
    std::vector<MessageArgument> none;
    // The \n escape comes out as CR LF because formatting expands line feeds, while \e becomes the
    // single byte 0x1b.
    EXPECT_EQ(format_message_text(file.messages.at(11).text, none),
              "\x1b[1mC\x1b[0m menu\r\ntab\there \"quoted\" back\\slashsame line");
    EXPECT_EQ(format_message_text(file.messages.at(12).text, none), "# not a comment");
}

// The name becomes part of the test's name, so it has to be unique within the suite and made of
// letters and digits.
struct BrokenCase {
    const char *name;
    std::string text;
    std::string expected;  // part of the error, from the file name on
};
// GoogleTest finds this function through the namespace of the type and shows the case's name
// instead of a dump of the object's bytes.
void PrintTo(const BrokenCase &c, std::ostream *out) { *out << c.name; }

class BrokenFileTest : public testing::TestWithParam<BrokenCase> {};

// The expected text is searched for within the error, so a case may quote just the start of a long
// message. FAIL leaves the test when the text parses, and an exception of another type is not
// caught here, so it fails the test as well.
TEST_P(BrokenFileTest, RefusedNamingFileLineAndExpectation) {
    const BrokenCase &c = GetParam();
    try {
        parse_message_file_text(c.text, "test.mcv");
        FAIL() << "accepted";
    } catch (const MessageFileError &error) {
        EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
            << "error: " << error.what();
    }
}

std::string screen_of(int lines, const std::string &line) {
    std::string text = "screen 28 <<END\n";
    for (int i = 0; i < lines; ++i) text += line + "\n";
    return text + "END\n";
}

INSTANTIATE_TEST_SUITE_P(
    Format, BrokenFileTest,
    testing::Values(
        BrokenCase{"OptionOutOfItsBounds", "option 4 number 0..10 = 11\n",
                   "test.mcv:1: expected option 4's value from 0 to 10, found 11"},
        BrokenCase{"OptionBoundsReversed", "option 4 number 10..0 = 5\n",
                   "test.mcv:1: expected the highest value (not below the lowest) from 10"},
        BrokenCase{"OptionBeyond16Bits", "# c\noption 4 number 0..99999 = 5\n",
                   "test.mcv:2: expected the highest value"},
        BrokenCase{"YesNoValue", "option 3 yesno = maybe\n",
                   "test.mcv:1: option 3: expected \"yes\" or \"no\", found \"maybe\""},
        BrokenCase{"OptionKind", "option 3 flag = yes\n",
                   "test.mcv:1: option 3: expected the kind \"yesno\" or \"number LOW..HIGH\""},
        BrokenCase{"TrailingWords", "option 3 yesno = yes no\n",
                   "test.mcv:1: expected the end of the line after the option's value"},
        BrokenCase{"UnknownKeyword", "mesage 10 = \"x\"\n",
                   "test.mcv:1: expected \"option\", \"message\", \"screen\""},
        BrokenCase{"NumberTooLarge", "message 40000 = \"x\"\n",
                   "test.mcv:1: expected the message number from 0 to 32767, found 40000"},
        BrokenCase{"NumberTwice", "option 3 yesno = yes\nmessage 3 = \"x\"\n",
                   "test.mcv:2: expected a number not used before: 3 is already used on line 1"},
        BrokenCase{"UnclosedText", "message 10 = \"abc\n",
                   "test.mcv:1: expected '\"' to close the text"},
        BrokenCase{"UnknownEscape", "message 10 = \"a\\qb\"\n",
                   "test.mcv:1: expected one of the escapes"},
        BrokenCase{"ControlCharacter", "message 10 = \"a\x01\"\n",
                   "test.mcv:1: expected no control character"},
        BrokenCase{"BadConversion", "\nmessage 25 = \"%s %5.0f\"\n",
                   "test.mcv:2: message 25: conversion \"%5.0f\""},
        BrokenCase{"LoneContinuation", "\"abc\"\n",
                   "test.mcv:1: expected a text to continue only directly after"},
        BrokenCase{"ScreenUnclosed", "screen 28 <<END\nRate _____\n",
                   "test.mcv:1: screen 28: expected a line \"END\" to close the screen"},
        BrokenCase{"ScreenTooManyLines", screen_of(24, "_"),
                   "test.mcv:25: screen 28: expected at most 23 screen lines, found 24"},
        BrokenCase{"ScreenLineTooWide", screen_of(2, std::string(80, '_')),
                   "test.mcv:2: screen 28: expected a screen line of at most 79 columns, found 80"},
        BrokenCase{"ScreenTab", screen_of(1, "Rate\t_____"),
                   "test.mcv:2: screen 28: column 5: expected printable ASCII"},
        BrokenCase{"ScreenWithoutField", screen_of(3, "Rate"),
                   "test.mcv:1: screen 28: expected at least one field"}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.name; });

// The keys of the changes must be spelled exactly as in good_entries, or the file stays good and
// the case fails for want of a problem.
struct MisfitCase {
    const char *name;
    std::map<std::string, std::string> changes;
    std::string expected;  // the one problem
};
void PrintTo(const MisfitCase &c, std::ostream *out) { *out << c.name; }

class MisfitFileTest : public testing::TestWithParam<MisfitCase> {};

// Here the text has to parse, since no exception is caught: just the comparison with the
// description may complain. Each case causes a single problem, which is compared in full and not
// by a part as for the broken files.
TEST_P(MisfitFileTest, RefusedNamingFileEntryAndExpectation) {
    const MisfitCase &c = GetParam();
    MessageFile file = parse_message_file_text(file_text(c.changes), "test.mcv");
    std::vector<std::string> problems = check_message_file(file, description());
    // Stops the test on an empty list, which the next line would otherwise index.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Description, MisfitFileTest,
    testing::Values(
        MisfitCase{"MissingOption",
                   {{"option 4", ""}},
                   "test.mcv: option 4: missing; expected a number option, as TEST.MDF declares"},
        MisfitCase{"OptionOfWrongKind",
                   {{"option 4", "option 4 yesno = no"}},
                   "test.mcv:2: option 4: expected a number option, as TEST.MDF declares, found a "
                   "yesno option"},
        MisfitCase{"MissingMessage",
                   {{"message 10", ""}},
                   "test.mcv: message 10: missing; expected a text taking a text (%s), as "
                   "TEST.MDF declares"},
        MisfitCase{"TooManyConversions",
                   {{"message 15", "message 15 = \"%d %d\""}},
                   "test.mcv:5: message 15: expected conversions for a number (%d), in that "
                   "order, as TEST.MDF declares; the text has a number (%d), a number (%d)"},
        MisfitCase{"TooFewConversions",
                   {{"message 22", "message 22 = \"group %d\""}},
                   "test.mcv:6: message 22: expected conversions for a number (%d), a number "
                   "(%d), in that order, as TEST.MDF declares; the text has a number (%d)"},
        MisfitCase{"TextForNumber",
                   {{"message 15", "message 15 = \"%s\""}},
                   "test.mcv:5: message 15: expected conversions for a number (%d), in that "
                   "order, as TEST.MDF declares; the text has a text (%s)"},
        MisfitCase{"ConversionWhereNoneDeclared",
                   {{"message 9", "message 9 = \"%s\""}},
                   "test.mcv:3: message 9: expected conversions for no arguments, in that order, "
                   "as TEST.MDF declares; the text has a text (%s)"},
        MisfitCase{"UndeclaredMessageWithConversion",
                   {{"message 9", "message 9 = \"-\"\nmessage 40 = \"%d\""}},
                   "test.mcv:4: message 40: expected no conversions, since TEST.MDF declares no "
                   "arguments for it; the text has a number (%d)"},
        MisfitCase{"MissingScreen",
                   {{"screen 28", ""}},
                   "test.mcv: screen 28: missing; expected a screen block, as TEST.MDF declares"}),
    [](const testing::TestParamInfo<MisfitCase> &info) { return info.param.name; });

}  // namespace
}  // namespace bbshost

namespace bbshost {
namespace {

// The closing END has to match although a CR follows it, and the CR must not end up in the screen
// line or after an option's value.
TEST(MessageFile, CrLfLinesReadLikeLfLines) {
    std::string text = file_text();
    std::string crlf;
    for (char c : text) {
        // This touches real line ends only. The \n escapes in the entries are still a backslash
        // and a letter at this point, so the single CR in the formatted message 9 comes from
        // formatting, not from here.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    MessageFile file = parse_message_file_text(crlf, "test.mcv");
    EXPECT_TRUE(check_message_file(file, description()).empty());
    EXPECT_EQ(file.screens.at(28).screen.lines[0], "Rate");
    EXPECT_EQ(format_message_text(file.messages.at(9).text, {}), "----\r\n");
}

}  // namespace
}  // namespace bbshost
