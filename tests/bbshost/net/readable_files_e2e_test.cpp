// readable_files_e2e_test.cpp - the record files of a data folder made by
// `bbshost init --demo`, read as an SQLite tool reads them (each file on a
// read-only connection of its own, `select * from <view>`): every file has
// its view from init on, the host puts back a view that is missing, stale or
// renamed in the description when it opens the files, and the views show
// what the running host writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "net_test_host.h"
#include "tests/support/sqlite_rows.h"

namespace bbshost::test {
namespace {

namespace fs = std::filesystem;


void on_file(const fs::path &file, const std::string &sql) { sqlite_test::execute(file, sql); }

std::vector<std::string> rows(const fs::path &file, const std::string &query) {
    return sqlite_test::rows(file, query);
}

// The views of FILE by name.
std::vector<std::string> views(const fs::path &file) {
    return rows(file, "SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name");
}

// What the demo data reads as, file by file.
void expect_demo_views(const fs::path &folder) {
    const std::vector<std::string> schedule = rows(folder / "VELKOATE.DAT", "SELECT * FROM schedule ORDER BY position");
    ASSERT_EQ(schedule.size(), 25u);
    EXPECT_EQ(schedule[0], "position|group|day|time|rate");
    EXPECT_EQ(schedule[1], "1|1|1|08:00|4");
    EXPECT_EQ(schedule[6], "6|1|1|18:00|2");
    EXPECT_EQ(schedule[24], "24|2|0|00:01|1");
    EXPECT_EQ(rows(folder / "VELKOATE.DAT",
                   "SELECT \"group\", count(*), min(rate), max(rate) FROM schedule GROUP BY 1"),
              (std::vector<std::string>{"group|count(*)|min(rate)|max(rate)", "1|12|1|4", "2|12|1|6"}));
    EXPECT_EQ(rows(folder / "VELKOCLS.DAT", "SELECT * FROM class_map"),
              (std::vector<std::string>{"position|group|orig_class|dest_class", "1|2|NORMAL|LOCAL"}));
    EXPECT_EQ(rows(folder / "VELKOCS.DAT", "SELECT * FROM surcharge ORDER BY position"),
              (std::vector<std::string>{"position|class_name|surcharge|group_mask", "1|NORMAL|1|0", "2|GUEST|2|2"}));
    EXPECT_EQ(rows(folder / "CLASSES.DAT",
                   "SELECT class_name, flags FROM classes WHERE class_name IN ('POSTPAID', 'LOCAL')"),
              (std::vector<std::string>{"class_name|flags", "POSTPAID|4096", "LOCAL|0"}));
}

TEST(ReadableFiles, InitGivesEveryRecordFileItsView) {
    NetTestOptions options;
    bool checked = false;
    // Before the host has opened anything: the files as init left them.
    options.prepare = [&](const fs::path &folder) {
        expect_demo_views(folder);
        for (const char *file : {"VELKOATE.DAT", "VELKOCLS.DAT", "VELKOCS.DAT", "CLASSES.DAT"})
            EXPECT_EQ(views(folder / file).size(), 2u) << file << ": one view";
        checked = true;
    };
    testing::internal::CaptureStderr();  // the console log
    NetTestHost host(options);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(checked);
    EXPECT_EQ(log.find("wrote the view"), std::string::npos) << "init's views are the ones the host wants:\n" << log;
}

TEST(ReadableFiles, TheHostPutsBackViewsThatAreMissingStaleOrRenamedWhenItOpensTheFiles) {
    NetTestOptions options;
    options.prepare = [](const fs::path &folder) {
        on_file(folder / "VELKOATE.DAT", "DROP VIEW schedule");
        on_file(folder / "VELKOCS.DAT", "DROP VIEW surcharge; CREATE VIEW surcharge AS SELECT 1 AS stale FROM records");
        on_file(folder / "CLASSES.DAT", "DROP VIEW classes");
        // The folder's description names the class map's view anew.
        std::ifstream in(folder / "VELKO.MDF");
        std::stringstream text;
        text << in.rdbuf();
        std::string description = text.str();
        const std::string old_view = "view = \"class_map\"";
        ASSERT_NE(description.find(old_view), std::string::npos);
        description.replace(description.find(old_view), old_view.size(), "view = \"class_moves\"");
        std::ofstream(folder / "VELKO.MDF", std::ios::trunc) << description;
    };
    testing::internal::CaptureStderr();  // the console log
    NetTestHost host(options);
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char *line : {"VELKOATE.DAT: wrote the view schedule", "VELKOCS.DAT: wrote the view surcharge",
                             "VELKOCLS.DAT: wrote the view class_moves", "CLASSES.DAT: wrote the view classes"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    EXPECT_EQ(views(host.folder() / "VELKOCLS.DAT"), (std::vector<std::string>{"name", "class_moves"}));
    EXPECT_EQ(rows(host.folder() / "VELKOCLS.DAT", "SELECT * FROM class_moves"),
              (std::vector<std::string>{"position|group|orig_class|dest_class", "1|2|NORMAL|LOCAL"}));
    EXPECT_EQ(rows(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule"),
              (std::vector<std::string>{"count(*)", "24"}));
    EXPECT_EQ(rows(host.folder() / "VELKOCS.DAT", "SELECT * FROM surcharge ORDER BY position"),
              (std::vector<std::string>{"position|class_name|surcharge|group_mask", "1|NORMAL|1|0", "2|GUEST|2|2"}));
    EXPECT_EQ(rows(host.folder() / "CLASSES.DAT", "SELECT count(*) FROM classes"),
              (std::vector<std::string>{"count(*)", "5"}));

    // Once right, a view is left alone.
    testing::internal::CaptureStderr();
    host.restart();
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.find("wrote the view"), std::string::npos) << again;
}

TEST(ReadableFiles, TheViewsShowWhatTheRunningHostWrites) {
    NetTestHost host;
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    ASSERT_TRUE(host.say(*sysop, "d 6", "deleted."));
    // Read while the host runs, the files attached to its connection.
    EXPECT_EQ(rows(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule WHERE rate = 6"),
              (std::vector<std::string>{"count(*)", "0"}));
    EXPECT_EQ(rows(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule"),
              (std::vector<std::string>{"count(*)", "19"}));
}

}  // namespace
}  // namespace bbshost::test
