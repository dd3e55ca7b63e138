// credit_notices_test.cpp - the rules of the low-credit warnings: which marks
// a balance is below at a price, the minutes it lasts (rounded half up), and
// the texts a caller is told. One table per rule, each row beside its result.
#include <gtest/gtest.h>

#include "bbshost/charging/credit_notices.h"

namespace bbshost {
namespace {

const std::vector<int> kMarks = {10, 5, 1};  // highest first

TEST(CreditNotices, MarksAreOrderedHighestFirst) {
    EXPECT_EQ(marks_highest_first(std::vector<int>{1, 10, 5}), kMarks);
    EXPECT_EQ(marks_highest_first(std::vector<int>{}), std::vector<int>{});
}

TEST(CreditNotices, ABalanceIsBelowAMarkWhenItPaysForLessThanItsMinutes) {
    struct Case {
        int64_t balance;
        int64_t price;
        uint32_t below;  // bit 0: 10 minutes, bit 1: 5, bit 2: 1
    };
    const Case cases[] = {
        {240, 24, 0b000},   // exactly 10 minutes is not below 10
        {239, 24, 0b001},
        {120, 24, 0b001},   // exactly 5
        {119, 24, 0b011},
        {24, 24, 0b011},    // exactly 1
        {23, 24, 0b111},
        {0, 24, 0b111},
        {-50, 24, 0b111},
        {1000000, 1, 0b000},
        {int64_t(1) << 40, int64_t(4) * 2 * 32767, 0b000},  // the dearest price, no overflow
    };
    for (const Case &c : cases)
        EXPECT_EQ(marks_below(kMarks, c.balance, c.price), c.below) << c.balance << " at " << c.price;
}

TEST(CreditNotices, MinutesLeftRoundHalfUp) {
    struct Case {
        int64_t balance;
        int64_t price;
        int64_t minutes;
    };
    const Case cases[] = {
        {234, 24, 10},  // 9.75
        {114, 24, 5},   // 4.75
        {108, 24, 5},   // 4.5
        {107, 24, 4},
        {18, 24, 1},    // 0.75
        {12, 24, 1},    // 0.5
        {11, 24, 0},
        {0, 24, 0},
        {-6, 24, 0},
        {INT64_MAX, 3, INT64_MAX / 3},  // no overflow
    };
    for (const Case &c : cases) EXPECT_EQ(minutes_left(c.balance, c.price), c.minutes) << c.balance;
}

TEST(CreditNotices, Texts) {
    struct Case {
        std::string text;
        const char *expected;
    };
    const Case cases[] = {
        {low_credit_text(76, 16), "About 5 minutes of credit left at 16 credits per minute."},
        {low_credit_text(18, 24), "About 1 minute of credit left at 24 credits per minute."},
        {low_credit_text(5, 24), "Less than a minute of credit left at 24 credits per minute."},
        {low_credit_text(0, 1), "Less than a minute of credit left at 1 credit per minute."},
        {top_up_text(250, 320, 16), "250 credits added: about 20 minutes at 16 per minute."},
        {top_up_text(1, 20, 16), "1 credit added: about 1 minute at 16 per minute."},
        {top_up_text(3, 3, 16), "3 credits added: less than a minute at 16 per minute."},
    };
    for (const Case &c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace bbshost
