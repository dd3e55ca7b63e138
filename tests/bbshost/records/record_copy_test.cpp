// record_copy_test.cpp - reads answered from a record file's copy in memory:
// a routine that begins without locks reads while another process writes,
// sees that process's commit at its next start, takes the snapshot at its
// first statement, sees its own writes and not those it rolled back; a file
// is copied only once a routine finds it as the last one did, a large file
// never; and the change watch under it.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "record_test_support.h"

namespace records_test {
namespace {

using bbshost::ChangeWatch;
using bbshost::Database;
using Snapshot = bbshost::Database::Snapshot;

constexpr int16_t KEY_GROUP_DAY_TIME = 5;

class RecordCopy : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        rates_ = open_known(shipped::RATE_FILE);
        open_known(shipped::SURCHARGE_FILE);
        db_->set_busy_wait(0);
        if (!ChangeWatch().available()) GTEST_SKIP() << "no inotify instance for this user";
    }
    std::filesystem::path file(const char *name) { return folder_ / name; }

    void insert_rate(int16_t group, const char *time, int16_t rate) {
        select_record_file(rates_);
        const Rate r = rate_entry(group, 1, time, rate);
        ASSERT_EQ(insert_record(&r), 1);
    }
    // The rate of GROUP's entry at TIME on day 1, or -1.
    int rate_at(int16_t group, const char *time) {
        select_record_file(rates_);
        Rate key = rate_entry(group, 1, time, 0), found{};
        if (!get_record(&found, &key, KEY_GROUP_DAY_TIME, GET_EQUAL)) return -1;
        return found.rate;
    }
    // A routine that only reads TIME's rate: its result, and whether it
    // needed a statement (a lock) for it.
    struct Read {
        int rate;
        bool used_files;
    };
    Read read_routine(const char *time) {
        EXPECT_TRUE(db_->try_begin_routine(Snapshot::when_needed));
        const int rate = rate_at(1, time);
        const bool used = db_->routine_used_files();
        EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::read_only);
        return {rate, used};
    }
    void committed_routine(const std::function<void()> &body) {
        ASSERT_TRUE(db_->try_begin_routine());
        body();
        ASSERT_EQ(db_->end_routine(true).outcome, Database::Outcome::committed);
    }

    RECORD_FILE rates_ = nullptr;
};

TEST_F(RecordCopy, ARoutineReadsWithoutALockWhileAnotherProcessWritesAndSeesItsCommitNextTime) {
    committed_routine([&] { insert_rate(1, "08:00", 5); });
    EXPECT_TRUE(read_routine("08:00").used_files);  // the file as it is now
    EXPECT_TRUE(read_routine("08:00").used_files);  // the same still: it is copied
    EXPECT_FALSE(read_routine("08:00").used_files);

    // Another process writes the rate file and holds host.db: the routine
    // neither waits nor fails, and reads the file as its last commit left it.
    Other rates(file("VELKOATE.DAT")), host_db(file("host.db"));
    ASSERT_EQ(host_db.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    ASSERT_EQ(rates.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_EQ(rates.exec("DELETE FROM records"), SQLITE_OK);
    const Read during = read_routine("08:00");
    EXPECT_EQ(during.rate, 5);
    EXPECT_FALSE(during.used_files);
    EXPECT_EQ(rates.exec("COMMIT"), SQLITE_OK);  // nothing of ours held it off
    ASSERT_EQ(host_db.exec("COMMIT"), SQLITE_OK);

    // The next routine knows the file changed: it reads it again.
    const Read after = read_routine("08:00");
    EXPECT_EQ(after.rate, -1);
    EXPECT_TRUE(after.used_files);
    EXPECT_TRUE(read_routine("08:00").used_files);
    EXPECT_FALSE(read_routine("08:00").used_files);
}

TEST_F(RecordCopy, TheFirstStatementTakesTheSnapshotOverEveryFile) {
    committed_routine([&] { insert_rate(1, "08:00", 5); });
    read_routine("08:00");
    read_routine("08:00");
    ASSERT_TRUE(db_->try_begin_routine(Snapshot::when_needed));
    EXPECT_EQ(rate_at(1, "08:00"), 5);
    EXPECT_FALSE(db_->has_snapshot());
    db_->execute("SELECT count(*) FROM sqlite_schema", "host.db");
    EXPECT_TRUE(db_->has_snapshot());
    EXPECT_TRUE(db_->routine_used_files());
    // From now on no other connection commits to any file until the end.
    Other surcharges(file("VELKOCS.DAT"));
    ASSERT_EQ(surcharges.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_EQ(surcharges.exec("DELETE FROM records"), SQLITE_OK);
    EXPECT_EQ(surcharges.exec("COMMIT"), SQLITE_BUSY);
    EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::read_only);
    EXPECT_EQ(surcharges.exec("COMMIT"), SQLITE_OK);
}

TEST_F(RecordCopy, ARoutineSeesItsOwnWritesAndNotTheOnesItRolledBack) {
    committed_routine([&] { insert_rate(1, "08:00", 5); });
    read_routine("08:00");
    read_routine("08:00");
    ASSERT_TRUE(db_->try_begin_routine(Snapshot::when_needed));
    EXPECT_EQ(rate_at(1, "09:00"), -1);
    insert_rate(1, "09:00", 7);
    EXPECT_EQ(rate_at(1, "09:00"), 7);
    EXPECT_EQ(db_->end_routine(false).outcome, Database::Outcome::rolled_back);
    EXPECT_EQ(read_routine("09:00").rate, -1);

    ASSERT_TRUE(db_->try_begin_routine(Snapshot::when_needed));
    insert_rate(1, "10:00", 9);
    EXPECT_EQ(rate_at(1, "10:00"), 9);
    EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::committed);
    for (int i = 0; i < 3; ++i) {  // through SQLite, then the copy made, then the copy
        EXPECT_EQ(read_routine("10:00").rate, 9);
        EXPECT_EQ(read_routine("09:00").rate, -1);
    }
}

TEST_F(RecordCopy, ALargeFileIsReadBySQLiteEveryTime) {
    // Enough entries to pass the size kept in memory.
    for (int16_t group = 1; group <= 12; ++group) {
        committed_routine([&] {
            for (int minute = 0; minute < 1440; minute += 2) {
                const std::string time = fmt::format("{:02}:{:02}", minute / 60, minute % 60);
                insert_rate(group, time.c_str(), static_cast<int16_t>(minute));
            }
        });
    }
    ASSERT_GT(std::filesystem::file_size(file("VELKOATE.DAT")),
              static_cast<std::uintmax_t>(bbshost::RecordMirror::MAX_BYTES));
    for (int i = 0; i < 4; ++i) {
        const Read r = read_routine("08:00");
        EXPECT_EQ(r.rate, 480);
        EXPECT_TRUE(r.used_files);
    }
}

TEST(ChangeWatchTest, AWriteByAnyPathMovesTheGenerationAndAReadDoesNot) {
    bbshost::TempFolder temp{"watch"};
    ChangeWatch watch;
    if (!watch.available()) GTEST_SKIP() << "no inotify instance for this user";
    const std::filesystem::path path = temp.path() / "file";
    const std::filesystem::path link = temp.path() / "other-name";
    { std::ofstream(path) << "one"; }
    std::filesystem::create_hard_link(path, link);

    const int id = watch.add(path);
    ASSERT_GE(id, 0);
    EXPECT_EQ(watch.add(link), id);  // the same file: one watch, two uses
    const std::uint64_t start = watch.generation(id);
    EXPECT_NE(start, ChangeWatch::UNWATCHED);

    char buffer[8];
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_GT(read(reader, buffer, sizeof buffer), 0);
    close(reader);
    watch.drain();
    EXPECT_EQ(watch.generation(id), start);

    const int writer = open(link.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(pwrite(writer, "X", 1, 0), 1);
    close(writer);
    EXPECT_EQ(watch.generation(id), start);  // known at the next drain
    watch.drain();
    const std::uint64_t written = watch.generation(id);
    EXPECT_NE(written, start);

    watch.remove(id);
    EXPECT_EQ(watch.generation(id), written);  // one use left
    watch.remove(id);
    EXPECT_EQ(watch.generation(id), ChangeWatch::UNWATCHED);
    EXPECT_EQ(watch.add(temp.path() / "missing"), -1);
    EXPECT_EQ(watch.generation(-1), ChangeWatch::UNWATCHED);
}

TEST(ChangeWatchTest, ARemovedFileIsNoLongerTrusted) {
    bbshost::TempFolder temp{"watch"};
    ChangeWatch watch;
    if (!watch.available()) GTEST_SKIP() << "no inotify instance for this user";
    const std::filesystem::path path = temp.path() / "file";
    { std::ofstream(path) << "one"; }
    const int id = watch.add(path);
    ASSERT_GE(id, 0);
    std::filesystem::remove(path);
    watch.drain();
    EXPECT_EQ(watch.generation(id), ChangeWatch::UNWATCHED);
    watch.remove(id);
}

}  // namespace
}  // namespace records_test
