// database_lock_test.cpp - the routine scope's locks on real files: one read
// transaction over every file, a write that takes only its own file's write
// lock, a busy file reported before anything runs, a commit that other
// readers keep from finishing rolled back, and stale super-journals removed.
#include <sqlite3.h>

#include <fstream>

#include "record_test_support.h"

namespace records_test {
namespace {

using bbshost::Database;

// Fixture with host.db, VELKOATE.DAT and VELKOCS.DAT open in one Database. The tests set its
// routines against further connections (Other) to the same files, which hold locks or probe for
// them.
class DatabaseLocks : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        // A table of plain SQL in host.db, so that a test can write to a second file beside the
        // rate records and see whether both roll back together.
        db_->execute("CREATE TABLE ledger(amount INTEGER)", "host.db");
        rates_ = open_known(shipped::RATE_FILE);
        // Opened although no test writes records through it: this makes VELKOCS.DAT one of the
        // files a routine has to lock for reading.
        surcharges_ = open_known(shipped::SURCHARGE_FILE);
        // With no wait, a lock held by the test's own other connection is met at once; that
        // connection could not let go while this thread waited.
        db_->set_busy_wait(0);
    }
    // Leaves the result of the insert unchecked; callers see it in the routine's outcome or in the
    // count of rates_. Needs a routine begun by the caller.
    void insert_rate() {
        select_record_file(rates_);
        const Rate r = rate_entry(1, 0, "08:00", 5);
        insert_record(&r);
    }
    std::filesystem::path file(const char *name) { return folder_ / name; }
    RECORD_FILE rates_ = nullptr;
    RECORD_FILE surcharges_ = nullptr;
};

TEST_F(DatabaseLocks, ARoutineThatWritesOneFileLocksThatFileAlone) {
    Other host_db(file("host.db")), rates(file("VELKOATE.DAT")), surcharges(file("VELKOCS.DAT"));
    ASSERT_TRUE(db_->try_begin_routine());
    EXPECT_TRUE(db_->has_snapshot());
    EXPECT_FALSE(rates.write_locked());
    insert_rate();
    EXPECT_TRUE(db_->in_transaction());
    EXPECT_TRUE(rates.write_locked());
    EXPECT_FALSE(host_db.write_locked());
    EXPECT_FALSE(surcharges.write_locked());
    EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::committed);
    EXPECT_FALSE(rates.write_locked());
    EXPECT_EQ(count(rates_), 1);
}

// BEGIN IMMEDIATE and the DELETE get along with the routine's shared lock; only COMMIT needs the
// file to itself. A COMMIT refused as busy leaves its transaction open, so the same COMMIT
// succeeds once the routine has ended.
TEST_F(DatabaseLocks, EveryFileIsReadLockedForTheWholeRoutine) {
    Other surcharges(file("VELKOCS.DAT"));
    ASSERT_TRUE(db_->try_begin_routine());
    // Nothing of the routine read VELKOCS.DAT yet; still no one may commit
    // to it until the routine ends: its reads all see one state.
    EXPECT_EQ(surcharges.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    EXPECT_EQ(surcharges.exec("DELETE FROM records"), SQLITE_OK);
    EXPECT_EQ(surcharges.exec("COMMIT"), SQLITE_BUSY);
    // Asked to commit, but nothing was written, so the outcome is read_only.
    EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::read_only);
    EXPECT_EQ(surcharges.exec("COMMIT"), SQLITE_OK);
}

TEST_F(DatabaseLocks, BusyFilesAreReportedBeforeAnythingRuns) {
    struct Case {
        const char *file;
        const char *lock;
        const char *reason;
    };
    // An exclusive lock keeps even readers out, so the read itself fails as locked. An immediate
    // one still admits readers, so the writer has to be noticed separately, hence the other
    // reason.
    const Case cases[] = {
        {"host.db", "BEGIN EXCLUSIVE", "host.db: database is locked"},
        {"VELKOCS.DAT", "BEGIN EXCLUSIVE", "VELKOCS.DAT: database is locked"},
        {"host.db", "BEGIN IMMEDIATE", "host.db: being written by another connection"},
        {"VELKOATE.DAT", "BEGIN IMMEDIATE", "VELKOATE.DAT: being written by another connection"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.lock);
        Other other(file(c.file));
        ASSERT_EQ(other.exec(c.lock), SQLITE_OK);
        EXPECT_FALSE(db_->try_begin_routine());
        EXPECT_FALSE(db_->in_routine());
        EXPECT_NE(db_->busy_reason().find(c.reason), std::string::npos) << db_->busy_reason();
        ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
        // The same start now succeeds, which shows that the refused one left no routine or lock
        // behind.
        ASSERT_TRUE(db_->try_begin_routine());
        insert_rate();
        EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::committed);
    }
    // One row from each of the four cases; the rate file accepts the same entry repeatedly.
    EXPECT_EQ(count(rates_), 4);
}

TEST_F(DatabaseLocks, AWriteThatMeetsTheLockFailsAtOnceAndRollsTheRoutineBack) {
    Other other(file("VELKOATE.DAT"));
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::vector<Database::Outcome> told;
    const int id = db_->add_routine_end_listener(
        [&](const Database::RoutineEnd &end) { told.push_back(end.outcome); });
    // Unlike try_begin_routine, this enters the routine even when a file is locked, so the
    // conflict comes up only at the write.
    db_->begin_routine();  // runs without its read transaction
    EXPECT_TRUE(db_->in_routine());
    EXPECT_FALSE(db_->has_snapshot());
    db_->will_write();
    db_->execute("INSERT INTO ledger VALUES(1)", "host.db");
    select_record_file(rates_);
    const Rate r = rate_entry(1, 0, "08:00", 5);
    EXPECT_EQ(insert_record(&r), 0);  // refused: the file is locked
    // Asks for a commit, yet the refused insert decides: the whole routine rolls back, including
    // the ledger row in host.db, which nobody had locked.
    const Database::RoutineEnd end = db_->end_routine(true);
    EXPECT_EQ(end.outcome, Database::Outcome::rolled_back);
    EXPECT_NE(end.reason.find("locked"), std::string::npos) << end.reason;
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    // The listener holds a reference to told, a local that db_ outlives, so it is taken off before
    // the test returns.
    db_->remove_routine_end_listener(id);
    EXPECT_EQ(told, std::vector<Database::Outcome>{Database::Outcome::rolled_back});
    // A fresh connection sees only what was committed to the file, not what the host's own
    // connection might still hold.
    sqlite3 *h = nullptr;
    ASSERT_EQ(sqlite3_open(file("host.db").string().c_str(), &h), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, "SELECT count(*) FROM ledger", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);  // the ledger row went with it
    sqlite3_finalize(st);
    sqlite3_close(h);
}

TEST_F(DatabaseLocks, ACommitThatReadersHoldOffIsRolledBackAndSaysSo) {
    Other reader(file("VELKOATE.DAT"));
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    // BEGIN alone locks nothing; the SELECT takes the shared lock, and the open transaction keeps
    // it after the statement is done. The routine can still insert beside it, and fails only at
    // its commit.
    ASSERT_EQ(reader.exec("SELECT count(*) FROM records"), SQLITE_OK);  // its shared lock
    ASSERT_TRUE(db_->try_begin_routine());
    insert_rate();
    testing::internal::CaptureStderr();
    const Database::RoutineEnd end = db_->end_routine(true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end.outcome, Database::Outcome::commit_failed);
    EXPECT_FALSE(end.saved());
    EXPECT_NE(log.find("a routine's commit failed after"), std::string::npos) << log;
    ASSERT_EQ(reader.exec("COMMIT"), SQLITE_OK);
    // With the reader gone the row is still absent: the failed commit was undone, not left to
    // finish later.
    EXPECT_EQ(count(rates_), 0);
}

TEST_F(DatabaseLocks, SuperJournalsNoJournalNamesAreRemoved) {
    const auto write = [&](const std::string &name, const std::string &text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    };
    write("host.db-mj0A1B2C3D", "x");
    write("host.db-mjFFFF0000", "y");
    // A journal of a file the host has not opened, naming the second.
    write("OTHER.DAT-journal",
          std::string(600, '\0') + (folder_ / "host.db-mjFFFF0000").string() + "\x01\x02");
    // The first name is in no journal and goes; the second stays as long as OTHER.DAT-journal
    // names it, and goes on the next call once that journal is deleted.
    EXPECT_EQ(db_->remove_orphan_super_journals(), std::vector<std::string>{"host.db-mj0A1B2C3D"});
    EXPECT_TRUE(std::filesystem::exists(folder_ / "host.db-mjFFFF0000"));
    std::filesystem::remove(folder_ / "OTHER.DAT-journal");
    EXPECT_EQ(db_->remove_orphan_super_journals(), std::vector<std::string>{"host.db-mjFFFF0000"});
    EXPECT_TRUE(std::filesystem::exists(folder_ / "host.db"));
}

}  // namespace
}  // namespace records_test
