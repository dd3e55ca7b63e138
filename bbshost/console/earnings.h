// earnings.h - what the board earned: the credits its charges took (every
// ledger row but the sysop's credits and debits), per hour of today and per
// day of the last 30 days, each split by channel group and by class, with
// the totals.
//
// Read with one grouped query per span on the ledger's time index; the
// console runs it on its reader thread (console_reader.h), never on the loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/console/json_writer.h"

struct sqlite3;

namespace bbshost {

struct EarningsCell {
    std::string bucket;  // "HH" of today, or "YYYY-MM-DD"
    int16_t group = 0;
    std::string class_name;
    int64_t credits = 0;
};

struct Earnings {
    std::string today;                  // "YYYY-MM-DD" of NOW
    std::vector<std::string> hours;     // "00" .. "23"
    std::vector<std::string> days;      // the 30 days ending today, oldest first
    std::vector<EarningsCell> hourly;   // today's, by hour, group and class
    std::vector<EarningsCell> daily;    // by day, group and class
    int64_t total_today = 0;
    int64_t total_days = 0;             // the 30 days
};

// The earnings of DB's ledger as of host time NOW. Throws sql::Error.
Earnings read_earnings(sqlite3 *db, const CivilTime &now);

// EARNINGS as JSON: today, the totals, the cells of both spans.
void write_earnings(JsonWriter &json, const Earnings &earnings);

// One plot of EARNINGS: the hourly span (HOURLY) or the daily one, split by
// channel group (BY_GROUP) or by class. Elements: <svg class="plot"
// data-plot="hourly-by-group|hourly-by-class|daily-by-group|daily-by-class">,
// one <rect class="bar" data-bucket data-series data-credits> per
// non-empty part of a bar, one <g class="series" data-series> per legend
// entry. Every text is escaped.
std::string earnings_svg(const Earnings &earnings, bool hourly, bool by_group);

}  // namespace bbshost
