// routine_hold_test.cpp - the routine-call wrapper and the database's locks:
// output held until the commit and replaced by the failure when there is
// none, and timer routines that find the files busy waiting on the loop, in
// order, without blocking it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/records/database.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

class RoutineHold : public ::testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        db = std::make_unique<Database>(folder.path());
        db->execute("CREATE TABLE t (v INTEGER)", "test table");
        // With no busy wait, a write that meets a lock fails at once instead of blocking the test.
        db->set_busy_wait(0);
        set_active_database(db.get());
        setup_channels({1, 1});
        install_output_routing();
        // A manual clock stands still until loop->advance() moves it, so the waiting times in the
        // log come out exact.
        clock.use_manual(*parse_moment("2024-03-04 12:00:00"));
        loop = std::make_unique<EventLoop>(clock);
        set_host_loop(loop.get());
        // The rows are counted at the moment the text goes out, so "rows 1" shows that the insert
        // was committed before the send, not after.
        set_default_output_sink([this](int16_t channel, const std::string &text) {
            sent.push_back(std::to_string(channel) + ":" + text + " rows " +
                           std::to_string(committed_rows()));
        });
    }
    // Rows of t as another connection sees them.
    int64_t committed_rows() {
        // A second connection sees only committed rows. n stays -1 if the table cannot be read,
        // for example while another connection holds the file exclusively; sqlite3_finalize()
        // accepts a null st.
        sqlite3 *other = nullptr;
        sqlite3_open((folder / "host.db").string().c_str(), &other);
        sqlite3_stmt *st = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(other, "SELECT count(*) FROM t", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(other);
        return n;
    }
    void insert() {
        db->will_write();
        db->execute("INSERT INTO t VALUES (1)", "test insert");
    }
    // Within a routine the flushed text is held until the commit, so sent does not grow here.
    void say(int16_t channel, const std::string &text) {
        pending_output(channel) += text;
        flush_pending_output(channel);
    }
    TempFolder folder{"routine-hold"};
    std::unique_ptr<Database> db;
    // Declared before loop, which is built on it and so is destroyed first.
    HostClock clock;
    std::unique_ptr<EventLoop> loop;
    std::vector<std::string> sent;  // "channel:text rows N", N the rows on file then
};

TEST_F(RoutineHold, OutputGoesOutAfterTheCommitInTheOrderSent) {
    call_for_channel(0, [&] {
        say(0, "first");
        say(1, "other");
        insert();
        say(0, "second");
        EXPECT_TRUE(sent.empty());
    });
    // Held text is joined per channel, so "second" follows "first" directly although "other" was
    // said between them. The count is 1 even for the text said before the insert.
    EXPECT_EQ(sent, (std::vector<std::string>{"0:firstsecond rows 1", "1:other rows 1"}));
}

TEST_F(RoutineHold, ARoutineRolledBackSendsTheFailureInsteadOfItsOutput) {
    testing::internal::CaptureStderr();
    call_for_channel(0, [&] {
        say(0, "Saved.");
        say(1, "news");
        // Text still waiting for a flush must be withheld as well; left in place, it would go out
        // with the next one.
        pending_output(0) += "unflushed";
        insert();
        // Marks the routine as failed without throwing: the lambda returns normally, and the
        // rollback follows when the wrapper ends the call.
        db->fail_routine("disk I/O error");
    });
    const std::string log = testing::internal::GetCapturedStderr();
    // Only channel 0, for which the routine ran, is told of the failure; channel 1 loses its text
    // and gets nothing in its place.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "0:" + fmt::format(fmt::runtime(NOT_SAVED_TEXT), "disk I/O error") + " rows 0");
    EXPECT_NE(log.find("NOT SAVED: a routine for channel 0 was rolled back (disk I/O error); "
                       "its output to channel(s) 0 1 was withheld"),
              std::string::npos)
        << log;
}

TEST_F(RoutineHold, ARoutineThatWroteNothingSendsItsOutputWhateverHappens) {
    // Without a write there is no commit that could fail, so the text goes out with no rows on
    // file.
    call_for_channel(1, [&] { say(1, "menu"); });
    EXPECT_EQ(sent, std::vector<std::string>{"1:menu rows 0"});
}

TEST_F(RoutineHold, TimerRoutinesWaitForBusyFilesInTheOrderTheyCame) {
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "host.db").string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::string> ran;
    testing::internal::CaptureStderr();
    call_for_host_when_ready([&] { ran.push_back("first"); insert(); }, "the first");
    // This one writes nothing and waits all the same: whether the files are free is settled before
    // a routine starts.
    call_for_host_when_ready([&] { ran.push_back("second"); }, "the second");
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(waiting_routine_calls(), 2u);
    loop->advance(1000);  // the loop runs on; the retries find the file busy
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // A call that comes while others wait goes after them.
    call_for_host_when_ready([&] { ran.push_back("third"); }, "the third");
    // The files are free by now, yet the third waits: run at once, it would overtake the two
    // before it.
    EXPECT_TRUE(ran.empty());
    // One retry runs the whole queue, first to last, not one routine per retry.
    loop->advance(RETRY_MS);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(committed_rows(), 1);
    EXPECT_NE(log.find("the first waits: the data files are busy (host.db: database is locked)"),
              std::string::npos)
        << log;
    // The 1050 ms are the 1000 of the first advance and 50 of the second.
    EXPECT_NE(log.find("the first waited 1050 ms for the data files, and runs now"),
              std::string::npos)
        << log;
}

TEST_F(RoutineHold, ATimerRoutineRunsAnywayAfterTheLongestWait) {
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "host.db").string().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Both start at the opposite of what the test must see at the end.
    bool ran = false, inserted = true;
    testing::internal::CaptureStderr();
    call_for_host_when_ready(
        [&] {
            ran = true;
            // Caught inside the routine, so the failed write does not travel on through the
            // wrapper into loop->advance(). ran is set before it, as the insert throws here.
            try {
                insert();
            } catch (const std::exception &) {
                inserted = false;
            }
        },
        "a timer routine");
    // One retry short of the limit the routine must still be waiting; the next RETRY_MS reaches
    // the limit and starts it with the lock still held.
    loop->advance(DEFER_LIMIT_MS - RETRY_MS);
    EXPECT_FALSE(ran);
    loop->advance(RETRY_MS);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(inserted);  // the write met the lock at once
    EXPECT_NE(log.find("which are still busy"), std::string::npos) << log;
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Counted after the lock is released, as committed_rows() could not read the table under it; 0
    // shows that the refused insert left nothing behind.
    EXPECT_EQ(committed_rows(), 0);
}

}  // namespace
}  // namespace bbshost
