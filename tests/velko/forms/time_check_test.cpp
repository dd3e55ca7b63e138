// time_check_test.cpp - the rate form's time format test and the upper-casing
// of class names.
#include <gtest/gtest.h>

#include <string>

#include "velko/forms/time_check.h"
#include "velko/forms/upper_case.h"

namespace {

TEST(BadTimeText, DemandsTwoDigitHoursToTwentyThreeAndMinutesToFiftyNine) {
    struct Case {
        const char *text;
        int16_t bad;
    };
    const Case cases[] = {
        {"00:00", 0},    {"23:59", 0},    {"19:05", 0},  {"12:30:45", 0}, {"00:00:00", 0},
        {"09x30", 0},    // the separator is not looked at here
        {"24:00", 1},    {"29:00", 1},    {"12:60", 1},  {"7:30", 1},     {"30:00", 1},
        {"1a:00", 1},    {"12:5", 1},     {"12:", 1},    {"", 1},         {"2", 1},
        {"ab:cd", 1},    {"\xb2" "0:00", 1},  // a high character is no digit
        {"12:5x", 1},    {"20:3a", 1},
    };
    for (const Case &c : cases) EXPECT_EQ(bad_time_text(c.text), c.bad) << '"' << c.text << '"';
}

TEST(UpperCase, FoldsLettersOnlyUpToTheTerminator) {
    char text[] = "vip-Class_9\0abc";
    upper_case_in_place(text);
    EXPECT_EQ(std::string(text, sizeof text - 1), std::string("VIP-CLASS_9\0abc", 15));
}

}  // namespace
