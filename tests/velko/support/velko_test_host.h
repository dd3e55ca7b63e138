// velko_test_host.h - the VELKO module on the real host in a test: a test
// host with the module linked in, record files that can be filled before
// start-up, options of velko.mcv set per test, and helpers that read the
// record files back and pick the module's calls out of the host's trace.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbshost/runtime/test_host.h"
#include "tests/support/module_records.h"
#include "velko/core/records.h"

namespace velko_test {

// Records put into the module's files before _INIT__VELKO runs.
struct Seed {
    std::vector<RateEntry> rates;
    std::vector<ClassMapEntry> class_maps;
    std::vector<ClassSurcharge> surcharges;
};

struct VelkoOptions {
    std::string start = "2024-03-04 12:00:00";  // a Monday
    Seed seed;
    std::optional<bool> show_logon_rate;        // option 3; unset: the shipped value
    std::optional<int> logon_rate_offset;       // option 4
    std::optional<bool> class_flag;             // option 5
    std::optional<bool> rates_follow_changes;   // option 6
    std::optional<bool> price_plan;             // option 31
    // Options and messages taken out of velko.mcv (by number), as in a
    // message file written before the module read them.
    std::vector<int> left_out;
    std::optional<bool> catch_up;               // option 7
    std::string zone = "UTC";                   // the host clock's time zone
    std::vector<bbshost::Holiday> holidays;
    int64_t seconds_per_read = 0;               // the clock moves on at every reading
    std::optional<std::string> title;           // VELKO.MDF's title
    std::vector<std::pair<int, std::string>> screens;  // form screens replaced (number, lines)
    std::vector<bbshost::ChannelRange> channels = {{0, 4, 1}, {4, 4, 2}};
    std::vector<bbshost::TestClass> classes = {
        {"USER", false}, {"SYSOP", false}, {"POSTPAID", true}, {"GUEST", false}, {"VIP", false}};
    // Every message becomes "<N>" with its arguments, e.g. "<22 1 0>", so
    // that a user's output reads as the list of messages printed.
    bool tagged_messages = false;
    bool trace = false;
    bool background_commits = false;  // the tick commits on the commit thread
};

// Options with only RATES, MAPS or RECORDS seeded.
inline VelkoOptions with_rates(std::vector<RateEntry> rates) {
    VelkoOptions options;
    options.seed.rates = std::move(rates);
    return options;
}
inline VelkoOptions with_maps(std::vector<ClassMapEntry> maps) {
    VelkoOptions options;
    options.seed.class_maps = std::move(maps);
    return options;
}
inline VelkoOptions with_surcharges(std::vector<ClassSurcharge> records) {
    VelkoOptions options;
    options.seed.surcharges = std::move(records);
    return options;
}

// Starts the host with VELKO as its only module.
std::unique_ptr<bbshost::TestHost> start_velko(const VelkoOptions &options = {});

// The sysop: user id and class SYSOP, with both console rights.
bbshost::TestUser sysop_user();

// Records, cleared before they are filled.
using module_records::class_map_entry;
using module_records::rate_entry;
using module_records::surcharge_entry;

// Short readable forms for comparisons: "g1 d2 08:00 r5", "g3 USER->VIP",
// "USER s10 m0x0001".
std::string describe(const RateEntry &entry);
std::string describe(const ClassMapEntry &entry);
std::string describe(const ClassSurcharge &entry);

// Every record of a module file, read through the module's own handles, in
// key order: VELKOATE.DAT by key 5 (group, day, time), VELKOCLS.DAT by key 1
// (group, class), VELKOCS.DAT by key 0 (class name). Described.
std::vector<std::string> stored_rates();
std::vector<std::string> stored_class_maps();
std::vector<std::string> stored_surcharges();
// The raw records, same order.
std::vector<RateEntry> stored_rate_records();
std::vector<ClassSurcharge> stored_surcharge_records();

// Adds records after start-up.
void insert_rates(const std::vector<RateEntry> &entries);
void insert_class_maps(const std::vector<ClassMapEntry> &entries);
void insert_surcharges(const std::vector<ClassSurcharge> &entries);

// The message numbers of the print_message lines of TRACE, in order.
std::vector<int> printed_messages(const std::vector<std::string> &trace);
// The lines of TRACE whose call name is NAME (the whole line).
std::vector<std::string> calls_named(const std::vector<std::string> &trace, const std::string &name);
// The lines of TRACE whose call is one of NAMES.
std::vector<std::string> calls_among(const std::vector<std::string> &trace,
                                     const std::vector<std::string> &names);

// The shipped velko.mcv with the given options changed.
std::string message_file_text(const VelkoOptions &options);

}  // namespace velko_test
