// message_text_test.cpp - parsing message texts into pieces and formatting
// them: printf flags and widths, %%, line ends, and refused conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bbshost/messages/message_text.h"

namespace bbshost {
namespace {

using Args = std::vector<MessageArgument>;

// The texts in the arguments are views of string literals, which live as long as the program. A
// view of a temporary string would dangle by the time the test runs.
struct FormatCase {
    const char *text;
    Args args;
    const char *expected;
};

class FormatTest : public testing::TestWithParam<FormatCase> {};

// Goes through both steps, parsing and formatting, so a wrong result can come from either; the
// text is printed to tell the cases apart.
TEST_P(FormatTest, FormatsLikePrintf) {
    const FormatCase &c = GetParam();
    EXPECT_EQ(format_message_text(parse_message_text(c.text), c.args), c.expected) << c.text;
}

// A width counts the sign or the blank of a number too: -42 with "%05d" gives "-0042" and 7 with
// "% 05d" gives " 0007". It is a minimum, so 32500 is not cut by "%2d", while a precision does cut
// a text. In "%-4.2s" the three-byte character is cut to two bytes, and two blanks fill the width
// of 4.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatTest,
    testing::Values(FormatCase{"[%5d]", {int16_t{42}}, "[   42]"},
                    FormatCase{"[%-5d]", {int16_t{42}}, "[42   ]"},
                    FormatCase{"[%05d]", {int16_t{-42}}, "[-0042]"},
                    FormatCase{"[%+d]", {int16_t{7}}, "[+7]"},
                    FormatCase{"[% d]", {int16_t{7}}, "[ 7]"},
                    FormatCase{"[%i]", {int16_t{-32768}}, "[-32768]"},
                    FormatCase{"[%2d]", {int16_t{32500}}, "[32500]"},
                    FormatCase{"[%-3s]", {std::string_view("a")}, "[a  ]"},
                    FormatCase{"[%5s]", {std::string_view("ab")}, "[   ab]"},
                    FormatCase{"[%.2s]", {std::string_view("abcdef")}, "[ab]"},
                    FormatCase{"[%s]", {std::string_view()}, "[]"},
                    FormatCase{"100%% of %d%%", {int16_t{3}}, "100% of 3%"},
                    FormatCase{"%s %s", {std::string_view("1.03"), std::string_view("  152")},
                               "1.03   152"},
                    FormatCase{"%d/%d", {int16_t{16}, int16_t{0}}, "16/0"},
                    // Line feeds go out as CR LF; a CR LF written out stays one.
                    FormatCase{"a\nb\r\nc\r", {}, "a\r\nb\r\nc\r"},
                    FormatCase{"\x1b[1;36m%s\x1b[0m\n", {std::string_view("VELKO")},
                               "\x1b[1;36mVELKO\x1b[0m\r\n"},
                    // An argument of the other kind prints nothing.
                    FormatCase{"<%d>", {std::string_view("x")}, "<>"},
                    FormatCase{"<%s>", {}, "<>"},
                    // Repeated flags, as printf takes them; '-' beats '0',
                    // '+' beats ' '.
                    FormatCase{"[%000000000005d]", {int16_t{42}}, "[00042]"},
                    FormatCase{"[%--5d]", {int16_t{42}}, "[42   ]"},
                    FormatCase{"[%-05d]", {int16_t{42}}, "[42   ]"},
                    FormatCase{"[% +d]", {int16_t{7}}, "[+7]"},
                    FormatCase{"[% 05d]", {int16_t{7}}, "[ 0007]"},
                    FormatCase{"[%+06d]", {int16_t{-32768}}, "[-32768]"},
                    // Widths and precisions count bytes, not characters.
                    FormatCase{"[%.3s]", {std::string_view("\xc3\x84\xc3\x96\xc3\x9c")},
                               "[\xc3\x84\xc3]"},
                    FormatCase{"[%4s]", {std::string_view("\xc3\x84")}, "[  \xc3\x84]"},
                    FormatCase{"[%-4.2s]", {std::string_view("\xe2\x82\xac")}, "[\xe2\x82  ]"},
                    FormatCase{"[%.0s]", {std::string_view("abc")}, "[]"},
                    FormatCase{"[%1.5s]", {std::string_view("abc")}, "[abc]"}));

// Every conversion the reader accepts prints what the C library's snprintf
// prints for it: all flag sets, a range of widths and precisions, the
// extreme numbers and texts of one- and multi-byte characters.
TEST(MessageText, PrintsWhatSnprintfPrints) {
    // The flag sets include repeated and contradicting ones, to check which of them wins. A width
    // of "0" is really one more '0' flag, and 255 is the largest width the reader accepts.
    const std::vector<std::string> number_flags = {"", "-", "0", "+", " ", "-0", "+0", " 0",
                                                   "-+", "- ", "+ ", "-+ 0", "00", "--"};
    const std::vector<std::string> widths = {"", "0", "1", "2", "6", "7", "12", "255"};
    // The numbers stay within 16 bits, so the cast below does not change them and both sides print
    // the same value.
    const std::vector<int> numbers = {-32768, -32767, -100, -1, 0, 1, 9, 10, 32767};
    const std::vector<std::string> texts = {"", "a", "abc", "abcdefgh", "\xc3\x84\xc3\x96",
                                            "\xe2\x82\xac 5"};
    const std::vector<std::string> precisions = {"", ".", ".0", ".1", ".3", ".7", ".255"};
    // Large enough for the longest result: 255 bytes of padding or text, the two brackets and the
    // closing null.
    char expected[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    for (const char type : {'d', 'i'}) {
        for (const std::string &flags : number_flags) {
            for (const std::string &width : widths) {
                const std::string conversion = "%" + flags + width + type;
                // Parsed once and formatted for each number, which also shows that formatting does
                // not use up the parsed text.
                const MessageText text = parse_message_text("<" + conversion + ">");
                for (int number : numbers) {
                    // The number goes in as an int, which is what %d and %i read in the C library;
                    // the formatter under test takes the same value as int16_t.
                    std::snprintf(expected, sizeof expected, ("<" + conversion + ">").c_str(), number);
                    EXPECT_EQ(format_message_text(text, {static_cast<int16_t>(number)}), expected)
                        << conversion << " " << number;
                }
            }
        }
    }
    // Only '-' is combined with texts. The reader refuses '0' with %s, and for the C library the
    // result of that pair is undefined, so there would be nothing to compare with.
    for (const std::string flags : {"", "-", "--"}) {
        for (const std::string &width : widths) {
            if (width == "0") continue;  // a flag, refused with %s
            // A "." without digits means a precision of 0, so it prints no text at all, just like
            // ".0".
            for (const std::string &precision : precisions) {
                const std::string conversion = "%" + flags + width + precision + "s";
                const MessageText text = parse_message_text("<" + conversion + ">");
                for (const std::string &value : texts) {
                    // The C library needs the closing null of c_str, while the formatter gets a
                    // view with its own length.
                    std::snprintf(expected, sizeof expected, ("<" + conversion + ">").c_str(),
                                  value.c_str());
                    EXPECT_EQ(format_message_text(text, {std::string_view(value)}), expected)
                        << conversion << " " << value;
                }
            }
        }
    }
#pragma GCC diagnostic pop
}

// The kinds come in the order of the conversions, whatever their flags and widths. %i counts as a
// number like %d, and %% takes no argument and so adds no kind.
TEST(MessageText, ArgumentKindsFollowTheConversions) {
    MessageText text = parse_message_text("%s rate %5d, group %-2i %%");
    EXPECT_EQ(text.argument_kinds(),
              (std::vector<ArgumentKind>{ArgumentKind::text, ArgumentKind::number,
                                         ArgumentKind::number}));
}

// The quotes within the expected part belong to the error, so "%l" matches only where the named
// conversion ends right there.
struct RefusedCase {
    const char *text;
    const char *named;  // part of the error
};

class RefusedTest : public testing::TestWithParam<RefusedCase> {};

// Parsing alone has to refuse the text, before there are any arguments; only TextError counts as a
// refusal.
TEST_P(RefusedTest, NamesTheConversion) {
    const RefusedCase &c = GetParam();
    try {
        parse_message_text(c.text);
        FAIL() << "accepted " << c.text;
    } catch (const TextError &error) {
        EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
    }
}

// The error quotes the conversion up to the first character that does not fit: "%ld" is named as
// "%l" and "%1$s" as "%1$". "%5.0f" is named whole because its width and precision are read before
// the type. A precision with %d is refused although printf knows it, and widths and precisions
// above 255 are refused as too large.
INSTANTIATE_TEST_SUITE_P(Conversions, RefusedTest,
                         testing::Values(RefusedCase{"%5.0f", "\"%5.0f\""},
                                         RefusedCase{"%x", "\"%x\""},
                                         RefusedCase{"%ld", "\"%l\""},
                                         RefusedCase{"%n", "\"%n\""},
                                         RefusedCase{"%*d", "\"%*\""},
                                         RefusedCase{"%1$s", "\"%1$\""},
                                         RefusedCase{"%05s", "flag '0'"},
                                         RefusedCase{"%#d", "flag '#'"},
                                         RefusedCase{"%.3d", "no precision"},
                                         RefusedCase{"%999d", "at most 255"},
                                         RefusedCase{"%.300s", "at most 255"},
                                         RefusedCase{"ends %", "at the end"}));

}  // namespace
}  // namespace bbshost
