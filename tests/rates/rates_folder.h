// rates_folder.h - a data folder made by `bbshost init`, with the channel
// groups, schedules, class maps, surcharges and classes a test gives it, and
// the bbshost command line run on it in this process; VELKO is the plug-in
// of the build (bin/modules/VELKO.so).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "tests/support/module_records.h"
#include "velko/core/records.h"

namespace rates_test {

using bbshost::test::CommandResult;

// Records, cleared before they are filled.
inline RateEntry rate(int group, int day, const char *time, int rate) {
    return module_records::rate_entry(group, day, time, rate);
}
inline ClassMapEntry class_map(int group, const char *orig, const char *dest) {
    return module_records::class_map_entry(group, orig, dest);
}
inline ClassSurcharge surcharge(const char *name, int surcharge, int mask) {
    return module_records::surcharge_entry(name, surcharge, mask);
}

// A schedule set with a weekday day rate, an evening rate, a weekend rate
// from Saturday 00:01 that lasts across the end of the week to Monday 08:00,
// and two schedules changing Wednesday 12:00 (7 stored first, then 9), on
// channel group GROUP.
std::vector<RateEntry> week_schedules(int group);

class RatesFolder {
public:
    // A folder whose listeners serve 4 channels of each of GROUPS, in order,
    // on PORTS (one each; when there are fewer, from 2323 on: the commands
    // that do not listen).
    explicit RatesFolder(std::vector<int> groups = {1}, std::vector<int> ports = {});

    const std::filesystem::path &folder() const { return folder_; }
    std::string dir() const { return folder_.string(); }
    bbshost::test::CliFixture &cli() { return cli_; }

    void add(const std::vector<RateEntry> &entries);
    void add(const std::vector<ClassMapEntry> &entries);
    void add(const std::vector<ClassSurcharge> &entries);
    void add_class(const std::string &name, bool post_paid = false);

    // `bbshost ARGS...` in this process.
    CommandResult run(const std::vector<std::string> &args, const std::string &input = "");
    // `bbshost rates DIR ARGS...`; fails the test when its status is not 0.
    std::string rates(const std::vector<std::string> &args);

private:
    bbshost::test::CliFixture cli_;
    std::filesystem::path folder_;
};

// COUNT different ports nobody listens on now (the kernel's choice for port
// 0, each held until all are chosen).
std::vector<int> free_ports(std::size_t count);

// `bbshost run DIR` of the build, as a process of its own, from when its
// console log (standard error) says it serves (or 20 s went by: serving()
// then says no) until it is stopped with SIGTERM, at stop() or at the end.
class RunningHost {
public:
    explicit RunningHost(RatesFolder &folder);
    ~RunningHost();
    RunningHost(const RunningHost &) = delete;
    RunningHost &operator=(const RunningHost &) = delete;

    bool serving() const;
    // Stops the host and returns its console log.
    std::string stop();

private:
    std::filesystem::path err_;
    int pid_ = 0;
};

// One row of the cost table of `rates --cost`: from, to (moments as
// "YYYY-MM-DD HH:MM"), price per minute.
struct CostPart {
    std::string from;
    std::string to;
    int64_t per_minute = 0;
};

// The rows of `rates --cost` output: "  Wed 2024-03-06 13:00  Wed 2024-03-06 18:00   300   44   13200".
std::vector<CostPart> cost_parts(const std::string &out);

}  // namespace rates_test
