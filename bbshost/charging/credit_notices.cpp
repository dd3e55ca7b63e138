// credit_notices.cpp - marks and texts of the low-credit warnings
// (credit_notices.h).
#include "bbshost/charging/credit_notices.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace bbshost {
namespace {

// Turns a balance and a per-minute price into a bit mask of the marks it is below, and into the
// sentences a caller reads. Both texts get their minutes from minutes_left and so round alike,
// while marks_below compares exact products and never rounds.
std::string credits(int64_t n) { return fmt::format("{} credit{}", n, n == 1 ? "" : "s"); }

std::string minutes(int64_t n) { return fmt::format("{} minute{}", n, n == 1 ? "" : "s"); }

}  // namespace

std::vector<int> marks_highest_first(std::span<const int> minutes) {
    std::vector<int> marks(minutes.begin(), minutes.end());
    std::sort(marks.begin(), marks.end(), std::greater<>());
    return marks;
}

uint32_t marks_below(std::span<const int> marks, int64_t balance, int64_t price) {
    uint32_t below = 0;
    // Bits past 31 do not exist in the result, so the loop stops there. With marks 10, 5, 1 at
    // price 16, a balance of 70 is below 160 and 80 but not 16: bits 0 and 1, value 3.
    for (std::size_t i = 0; i < marks.size() && i < 32; ++i)
        if (balance < int64_t(marks[i]) * price) below |= uint32_t(1) << i;
    return below;
}

uint32_t marks_told_by_text(std::span<const int> marks, uint32_t below, int64_t balance, int64_t price) {
    uint32_t told = below;
    const int64_t named = minutes_left(balance, price);
    for (std::size_t i = 0; i < marks.size() && i < 32; ++i)
        if (int64_t(marks[i]) >= named) told |= uint32_t(1) << i;
    return told;
}

int64_t minutes_left(int64_t balance, int64_t price) {
    if (balance <= 0) return 0;
    // balance / price + 1/2, without overflow for any balance.
    const int64_t whole = balance / price;
    // Comparing the rest with what is missing to a full minute avoids doubling it: 88 at 16 gives
    // 5 rest 8, and 8 >= 8 rounds up to 6.
    const int64_t rest = balance % price;
    return whole + (rest >= price - rest ? 1 : 0);
}

std::string low_credit_text(int64_t balance, int64_t price) {
    const int64_t left = minutes_left(balance, price);
    if (left == 0) return fmt::format("Less than a minute of credit left at {} per minute.", credits(price));
    return fmt::format("About {} of credit left at {} per minute.", minutes(left), credits(price));
}

std::string top_up_text(int64_t added, int64_t balance, int64_t price) {
    const int64_t left = minutes_left(balance, price);
    const std::string how_long = left == 0 ? std::string("less than a minute") : "about " + minutes(left);
    return fmt::format("{} added: {} at {} per minute.", credits(added), how_long, price);
}

}  // namespace bbshost
