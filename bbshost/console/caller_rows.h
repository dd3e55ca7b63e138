// caller_rows.h - who is on, as the console shows it: one row per
// logged-on channel with its line, group, user, class (as the module has
// it after any remap), the rate in force and the price per minute, the
// credit left and the minutes it lasts, the time on and the idle time.
//
// The rows are gathered from the session table and from CallerSources,
// which the console fills from the running host (console_host.h) and a
// test or benchmark may fill from anything. A price or class asked for is
// asked once per pass for each (group, class) and class.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/console/json_writer.h"
#include "bbshost/tools/tariff.h"

namespace bbshost {

struct CallerRow {
    int16_t channel = 0;
    std::string kind;                     // the listener: telnet, ssh, web
    int16_t group = 0;
    std::string user_id;
    std::string class_name;               // the session's class
    std::optional<int32_t> rate;          // the module's rate in force (its own unit)
    std::optional<int32_t> surcharge;     // what the class adds to it
    std::optional<int32_t> per_minute;    // credits per minute now
    std::optional<int64_t> balance;       // credits left
    bool post_paid = false;               // the class may go below zero: no cut-off
    std::optional<int64_t> minutes_left;  // to the cut-off at this price
    std::optional<int64_t> seconds_on;    // since the logon, host time
    std::optional<int64_t> idle_seconds;  // since the caller last typed, real time
};

// What the session table does not hold.
struct LineFacts {
    std::string kind = "telnet";
    std::optional<int64_t> idle_seconds;
};

struct CallerSources {
    std::function<LineFacts(int16_t channel)> line;
    std::function<std::optional<int64_t>(const std::string &user_id)> balance;
    // The tariff's price for CLASS on GROUP now; nothing when no module tells one.
    std::function<std::optional<TariffPrice>(int16_t group, const std::string &class_name)> tariff_price;
    // The price per minute the line was announced, or charged, now.
    std::function<std::optional<int32_t>(int16_t channel)> line_price;
    std::function<bool(const std::string &class_name)> post_paid;
    // The logon moments, "YYYY-MM-DD HH:MM:SS" by channel.
    std::map<int16_t, std::string> logged_on_since;
};

// Every logged-on channel's row, in channel order, at host time NOW.
std::vector<CallerRow> collect_callers(const CallerSources &sources, const CivilTime &now);
// The same for the channels FIRST .. END - 1 only, appended to ROWS: a
// slice of the table, so that a long table can be read a slice per turn of
// the loop.
void collect_callers(const CallerSources &sources, const CivilTime &now, int first, int end,
                     std::vector<CallerRow> &rows);

// ROWS as a JSON array of objects (the members are CallerRow's fields).
void write_caller_rows(JsonWriter &json, const std::vector<CallerRow> &rows);

}  // namespace bbshost
