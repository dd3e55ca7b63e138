// credit_notices.h - the rules and texts of the low-credit warnings: which
// marks a balance is below at a price, and what a caller is told.
//
// Prices are per minute (four times the module's charge per 15 seconds). A
// balance is below a mark of M minutes when it pays for less than M minutes:
// BALANCE < M * PRICE. Minutes in a text are rounded to the nearest whole
// minute (half up), so a caller who has just fallen below 5 minutes is told
// "About 5 minutes"; below half a minute the text says "less than a minute".
//
// Nothing here reads a clock, a file or a channel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bbshost {

// MINUTES (a list warn_minutes_fault accepts) highest first: the order the
// bits of marks_below count in.
std::vector<int> marks_highest_first(std::span<const int> minutes);

// Bit i set when BALANCE is below MARKS[i] minutes at PRICE per minute.
// REQUIRES PRICE > 0 and at most 32 marks.
uint32_t marks_below(std::span<const int> marks, int64_t balance, int64_t price);

// Bit i set for each mark that a low-credit text for BALANCE at PRICE tells
// of: BELOW (the marks it is below, marks_below) and those at or above the
// minutes the text names (at 5.2 minutes below the 10 mark, "About 5
// minutes" tells the 5 mark too, so falling below 5 is not told as the same
// 5 minutes again). REQUIRES PRICE > 0 and at most 32 marks.
uint32_t marks_told_by_text(std::span<const int> marks, uint32_t below, int64_t balance, int64_t price);

// BALANCE in whole minutes at PRICE per minute, rounded half up; 0 for a
// balance of 0 or less. REQUIRES PRICE > 0.
int64_t minutes_left(int64_t balance, int64_t price);

// "About 5 minutes of credit left at 16 credits per minute." (or "Less than
// a minute of credit left at ..."). REQUIRES PRICE > 0.
std::string low_credit_text(int64_t balance, int64_t price);

// "250 credits added: about 20 minutes at 16 per minute." - ADDED credits
// came; BALANCE is what there is now. REQUIRES PRICE > 0.
std::string top_up_text(int64_t added, int64_t balance, int64_t price);

}  // namespace bbshost
