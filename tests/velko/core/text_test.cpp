// text_test.cpp - the bounded copies and the overflow-free number reading
// that the forms and the logon rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "velko/core/number_text.h"
#include "velko/core/text_copy.h"

namespace {

// Numbers that are too large are held at 1000000 in either direction, while 65536 comes back whole
// instead of wrapping to 0 as it would in 16 bits. A caller can therefore still refuse it by
// range.
TEST(ReadNumber, ReadsBlanksSignAndDigitsAndNeverWraps) {
    struct Case {
        const char *text;
        int16_t found;
        int32_t value;
    };
    const Case cases[] = {
        {"", 0, 0},          {"   ", 0, 0},         {"abc", 0, 0},       {"-", 0, 0},
        {"0", 1, 0},         {"  125", 1, 125},     {"32500", 1, 32500}, {"-1", 1, -1},
        {"+7", 1, 7},        {"12ab", 1, 12},       {"65536", 1, 65536}, {"99999999999", 1, 1000000},
        {"-99999999999", 1, -1000000},              {" 1 2", 1, 1},
    };
    for (const Case &c : cases) {
        // No case expects 42, so a call that leaves the value untouched is noticed, also where
        // nothing is found and 0 must be stored.
        int32_t value = 42;
        EXPECT_EQ(read_number(c.text, &value), c.found) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(FormatWide, RightAlignsAndStaysInsideTheBuffer) {
    char text[6];
    format_wide(text, sizeof text, 5, 5);
    EXPECT_STREQ(text, "    5");
    format_wide(text, sizeof text, 32500, 5);
    EXPECT_STREQ(text, "32500");
    // -32768 needs six characters, but the buffer has room for five and the terminator, so the
    // last digit is dropped.
    format_wide(text, sizeof text, -32768, 5);
    EXPECT_STREQ(text, "-3276");
    char group[3];
    format_wide(group, sizeof group, 7, 2);
    EXPECT_STREQ(group, " 7");
    format_wide(group, sizeof group, 16, 2);
    EXPECT_STREQ(group, "16");
}

TEST(CopyText, StopsAtTheLimitTheBufferOrTheTerminator) {
    char buffer[8];
    // Filling the buffer with x leaves no earlier zero that could pass for the terminator
    // copy_text has to write.
    std::memset(buffer, 'x', sizeof buffer);
    // The buffer is the tightest limit here: 8 bytes less the terminator leave 7 characters.
    EXPECT_EQ(copy_text(buffer, sizeof buffer, "ABCDEFGHIJ", 100), 7u);
    EXPECT_STREQ(buffer, "ABCDEFG");
    EXPECT_EQ(copy_text(buffer, sizeof buffer, "ABCDEFGHIJ", 3), 3u);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(copy_text(buffer, sizeof buffer, "AB", 5), 2u);
    EXPECT_STREQ(buffer, "AB");
    // There is no terminator in this source, so the limit of 4 is what must end the reading.
    const char unterminated[4] = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(copy_text(buffer, sizeof buffer, unterminated, sizeof unterminated), 4u);
    EXPECT_STREQ(buffer, "WXYZ");
    EXPECT_EQ(copy_text(buffer, 0, "A", 1), 0u);
}

}  // namespace
