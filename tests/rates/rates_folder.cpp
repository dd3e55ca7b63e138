// rates_folder.cpp - data folders for the rates tests (rates_folder.h).
#include "rates_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"

namespace rates_test {

std::vector<RateEntry> week_schedules(int group) {
    std::vector<RateEntry> entries;
    for (int day = 1; day <= 5; ++day) {
        entries.push_back(rate(group, day, "08:00", 4));
        entries.push_back(rate(group, day, "18:00", 2));
    }
    entries.push_back(rate(group, 6, "00:01", 1));
    entries.push_back(rate(group, 3, "12:00", 7));
    entries.push_back(rate(group, 3, "12:00", 9));
    return entries;
}

RatesFolder::RatesFolder(std::vector<int> groups, std::vector<int> ports) : folder_(cli_.data()) {
    const CommandResult init = cli_.run({"init", dir()});
    if (init.status != 0) throw std::runtime_error("bbshost init failed: " + init.err);
    std::string config = fmt::format("[modules]\nnames = [\"VELKO\"]\ndirectory = \"{}\"\n",
                                     (std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "modules").string());
    for (std::size_t i = 0; i < groups.size(); ++i)
        config += fmt::format("\n[[listener]]\nport = {}\ngroup = {}\nchannels = 4\n",
                              i < ports.size() ? ports[i] : 2323 + int(i), groups[i]);
    std::ofstream(folder_ / "bbshost.toml") << config;
}

namespace {

template <typename Record>
void insert_records(const std::filesystem::path &folder, const char *name, const std::vector<Record> &records) {
    bbshost::Database db(folder, bbshost::Database::Create::Never);
    bbshost::RecordFile file(db, folder / name, sizeof(Record));
    for (const Record &record : records)
        if (!file.insert(&record)) throw std::runtime_error(std::string("cannot insert into ") + name);
}

}  // namespace

void RatesFolder::add(const std::vector<RateEntry> &entries) { insert_records(folder_, RATE_FILE_NAME, entries); }
void RatesFolder::add(const std::vector<ClassMapEntry> &entries) {
    insert_records(folder_, CLASS_MAP_FILE_NAME, entries);
}
void RatesFolder::add(const std::vector<ClassSurcharge> &entries) {
    insert_records(folder_, SURCHARGE_FILE_NAME, entries);
}

void RatesFolder::add_class(const std::string &name, bool post_paid) {
    std::vector<std::string> args{"class", "add", dir(), name};
    if (post_paid) args.push_back("--post-paid");
    const CommandResult added = run(args);
    if (added.status != 0) throw std::runtime_error("class add failed: " + added.err);
}

CommandResult RatesFolder::run(const std::vector<std::string> &args, const std::string &input) {
    return cli_.run(args, input);
}

std::string RatesFolder::rates(const std::vector<std::string> &args) {
    std::vector<std::string> all{"rates", dir()};
    all.insert(all.end(), args.begin(), args.end());
    const CommandResult result = run(all);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

}  // namespace rates_test
