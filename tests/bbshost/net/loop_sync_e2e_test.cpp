// loop_sync_e2e_test.cpp - callers log on, the sysop saves a rate form and
// deletes a rate at the console: with background commits (as under `bbshost
// run`) the event loop's thread makes no disk sync at all, the commit thread
// makes them, and every change is on file with its output after it; a commit
// that fails tells the caller nothing was saved.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "bbshost/forms/form_engine.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channels.h"
#include "net_test_host.h"
#include "tests/support/sqlite_rows.h"

namespace bbshost::test {
namespace {

constexpr const char *kShiftTab = "\x1b[Z";

int count_of(const std::filesystem::path &file, const std::string &query) {
    const std::vector<std::string> rows = sqlite_test::rows(file, query);
    return rows.size() == 2 ? std::stoi(rows[1]) : -1;
}

// What a session of the sysop does: logs on, adds rate 7 with the form,
// deletes rate 6 at the console. The callers log on and off meanwhile.
void serve_callers(NetTestHost &host) {
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    for (const char *user : {"Anna", "Bert"}) {
        auto caller = host.connect(1);
        ASSERT_TRUE(host.log_in(*caller, user, host.password(user))) << user;
        ASSERT_TRUE(host.say(*caller, "g", "Thank you for calling")) << user;
    }
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus"))) << gus->text();

    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
    ASSERT_TRUE(host.pump_until([&] { return form_running(0); }, {sysop.get()}));
    // RATE 7, SUN1 08:00, then back over RATE to DONE.
    sysop->type(std::string("7\t\x15") + "08:00" + kShiftTab + kShiftTab);
    sysop->take();
    sysop->type("SAVE\r\n");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains(kRateMenuPrompt); }, {sysop.get()}))
        << sysop->text();
    ASSERT_TRUE(host.say(*sysop, "d 6", "deleted."));
    ASSERT_TRUE(host.say(*gus, "a", kMenuPrompt));
}

// The sync figures of the run above, the schedule on file checked after it.
Host::SyncFigures figures_of_a_session(bool background_commits) {
    NetTestOptions options;
    options.background_commits = background_commits;
    NetTestHost host(options);
    serve_callers(host);
    if (testing::Test::HasFatalFailure()) return {};
    const Host::SyncFigures figures = host.host().sync_figures();
    EXPECT_EQ(count_of(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule WHERE rate = 7"), 1);
    EXPECT_EQ(count_of(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule WHERE rate = 6"), 0);
    EXPECT_EQ(count_of(host.folder() / "host.db", "SELECT count(*) FROM sessions_on"), 2)
        << "the sysop and Gus are on";
    return figures;
}

TEST(LoopSyncs, LogonsSavesAndConsoleEditsSyncOnlyOnTheCommitThread) {
    // On the loop, the same session syncs there: the count sees them.
    const Host::SyncFigures on_loop = figures_of_a_session(false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(on_loop.on_loop, 0u);
    EXPECT_EQ(on_loop.on_commit_thread, 0u);

    const Host::SyncFigures background = figures_of_a_session(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(background.on_loop, 0u);
    EXPECT_GT(background.on_commit_thread, 0u);
    std::cout << "disk syncs of the session: " << on_loop.on_loop << " on the loop without background commits; "
              << background.on_loop << " on the loop and " << background.on_commit_thread
              << " on the commit thread with them; the loop waited " << background.commit_waits
              << " time(s) for a running commit, " << background.commit_wait_us << " us in all\n";
}

// Another process reading VELKOATE.DAT: a commit to it cannot finish.
class HeldReader {
public:
    explicit HeldReader(const std::filesystem::path &file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM schedule;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~HeldReader() {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    HeldReader(const HeldReader &) = delete;
    HeldReader &operator=(const HeldReader &) = delete;

private:
    sqlite3 *db_ = nullptr;
};

TEST(LoopSyncs, AConsoleEditWhoseCommitFailsIsReportedAndNotAcknowledged) {
    NetTestOptions options;
    options.background_commits = true;
    NetTestHost host(options);
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    const int before = count_of(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule WHERE rate = 6");
    ASSERT_GT(before, 0);
    testing::internal::CaptureStderr();
    {
        const HeldReader reader(host.folder() / "VELKOATE.DAT");
        sysop->take();
        sysop->line("d 6");
        ASSERT_TRUE(host.pump_until([&] { return sysop->contains("Not saved"); }, {sysop.get()})) << sysop->text();
        EXPECT_FALSE(host.host().database().commit_pending());
    }
    EXPECT_EQ(sysop->text().find("deleted."), std::string::npos) << sysop->text();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("NOT SAVED: a routine for channel 0 was rolled back"), std::string::npos) << log;
    EXPECT_EQ(count_of(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule WHERE rate = 6"), before);
    // The next line is served as usual, after it.
    sysop->take();
    ASSERT_TRUE(host.say(*sysop, "d 6", "deleted."));
    EXPECT_EQ(count_of(host.folder() / "VELKOATE.DAT", "SELECT count(*) FROM schedule WHERE rate = 6"), 0);
}

TEST(LoopSyncs, WhatIsTypedWhileTheCommitRunsComesAfterItsOutput) {
    NetTestOptions options;
    options.background_commits = true;
    NetTestHost host(options);
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    sysop->take();
    // Two lines at once: the list is asked for while the delete commits.
    sysop->type("d 6\r\nl\r\n");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("End of the list."); }, {sysop.get()}))
        << sysop->text();
    const std::string text = sysop->text();
    const size_t deleted = text.find("deleted.");
    ASSERT_NE(deleted, std::string::npos) << text;
    EXPECT_LT(deleted, text.find("End of the list.")) << text;
    EXPECT_EQ(text.find("\r\n      6\r\n"), std::string::npos) << "the list sees the delete:\n" << text;
}

}  // namespace
}  // namespace bbshost::test
