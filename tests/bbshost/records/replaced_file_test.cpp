// replaced_file_test.cpp - record files renamed over under the running host,
// as a sysop puts a backup back with `mv`: a sound copy of the same layout is
// followed at the next routine (read and written, what was kept of the old
// file dropped); a file of another layout, or no record file at all, is
// refused loudly and the old file kept until a sound one comes; a file moved
// away is said so and followed once one is put back; host.db's replacement
// is said loudly. And the change watch's count of such events under it.
#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "record_test_support.h"
#include "tests/support/sqlite_rows.h"

namespace records_test {
namespace {

namespace fs = std::filesystem;
using bbshost::ChangeWatch;
using bbshost::Database;
using bbshost::RecordDefinition;
using bbshost::RecordFile;
using Snapshot = bbshost::Database::Snapshot;

constexpr int16_t KEY_GROUP_DAY_TIME = 5;
constexpr int RATE_BEFORE = 5, RATE_IN_COPY = 9;

// How many times NEEDLE is in TEXT.
int occurrences(const std::string &text, const std::string &needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class ReplacedFile : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        if (!ChangeWatch().available()) GTEST_SKIP() << "no inotify instance for this user";
        rates_ = open_known(shipped::RATE_FILE);
        db_->set_busy_wait(0);
        ASSERT_TRUE(db_->try_begin_routine());
        insert_rate("08:00", RATE_BEFORE);
        ASSERT_EQ(db_->end_routine(true).outcome, Database::Outcome::committed);
        // Read until the file is kept in memory: a routine then reads no
        // statement at all.
        for (int i = 0; i < 2; ++i) read_routine("08:00");
        ASSERT_FALSE(read_routine("08:00").used_files);
        fs::create_directories(spare_folder());
        testing::internal::CaptureStderr();
        capturing_ = true;
    }
    void TearDown() override {
        if (capturing_) testing::internal::GetCapturedStderr();
        RecordFolder::TearDown();
    }

    fs::path rate_file() const { return folder_ / "VELKOATE.DAT"; }
    fs::path spare_folder() const { return folder_ / "spare"; }

    // The console log since the last call.
    std::string log() {
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return text;
    }

    void insert_rate(const char *time, int16_t rate) {
        select_record_file(rates_);
        const Rate r = rate_entry(1, 1, time, rate);
        ASSERT_EQ(insert_record(&r), 1);
    }
    struct Read {
        int rate;  // -1: none
        bool used_files;
    };
    // A routine that only reads the rate of group 1 at TIME on day 1.
    Read read_routine(const char *time) {
        EXPECT_TRUE(db_->try_begin_routine(Snapshot::when_needed));
        select_record_file(rates_);
        Rate key = rate_entry(1, 1, time, 0), found{};
        const int rate = get_record(&found, &key, KEY_GROUP_DAY_TIME, GET_EQUAL) ? found.rate : -1;
        const bool used = db_->routine_used_files();
        EXPECT_EQ(db_->end_routine(true).outcome, Database::Outcome::read_only);
        return {rate, used};
    }
    // A routine that adds a rate at TIME: how it ended.
    Database::Outcome write_routine(const char *time, int16_t rate) {
        db_->begin_routine();
        select_record_file(rates_);
        const Rate r = rate_entry(1, 1, time, rate);
        insert_record(&r);
        bbshost::clear_host_failures();
        return db_->end_routine(true).outcome;
    }
    // The rates the file at PATH holds, as another program reads it.
    static std::vector<std::string> rows_on_disk(const fs::path &path) {
        return sqlite_test::rows(path, "SELECT count(*) FROM records");
    }

    // A changed copy of the rate file, as a sysop makes one to put back, in
    // FOLDER (below the data folder, on its file system): copied, then its
    // rate at 08:00 set to RATE through a connection of its own. Returns its
    // path.
    fs::path make_changed_copy(const fs::path &folder, int16_t rate) {
        fs::create_directories(folder);
        const fs::path copy = folder / "VELKOATE.DAT";
        fs::remove(copy);
        Other original(rate_file());
        EXPECT_EQ(original.exec(fmt::format("VACUUM INTO '{}'", copy.string()).c_str()), SQLITE_OK);
        Database other(folder);
        RecordFile file(other, copy, sizeof(Rate));
        bbshost::RoutineTransaction transaction(other);
        Rate key = rate_entry(1, 1, "08:00", 0), found{};
        EXPECT_TRUE(file.get(&found, &key, KEY_GROUP_DAY_TIME, bbshost::GetOperation::Equal));
        EXPECT_TRUE(file.remove());
        found.rate = rate;
        EXPECT_TRUE(file.insert(&found));
        transaction.commit();
        return copy;
    }
    void put_in_place(const fs::path &file) { fs::rename(file, rate_file()); }

    // Runs read routines until one reads WANTED at 08:00 (a generous
    // deadline: a name nothing on the watch points to is looked at again
    // once a second).
    bool reads_within_deadline(int wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_routine("08:00").rate == wanted) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A sound copy renamed over: followed, read and written.
    void expect_followed(int16_t rate) {
        const Read read = read_routine("08:00");
        EXPECT_EQ(read.rate, rate);
        EXPECT_TRUE(read.used_files) << "the copy of the old file in memory answered";
        EXPECT_EQ(write_routine("09:00", 7), Database::Outcome::committed);
        EXPECT_EQ(read_routine("09:00").rate, 7);
        EXPECT_EQ(rows_on_disk(rate_file()), (std::vector<std::string>{"count(*)", "2"}))
            << "the write went to the file now under the name";
    }

    RECORD_FILE rates_ = nullptr;
    bool capturing_ = false;
};

TEST_F(ReplacedFile, AChangedCopyRenamedOverIsUsedFromTheNextRoutine) {
    put_in_place(make_changed_copy(spare_folder(), RATE_IN_COPY));
    expect_followed(RATE_IN_COPY);
    const std::string said = log();
    EXPECT_EQ(occurrences(said, "VELKOATE.DAT: replaced on disk; the host now uses the file put in its place"), 1)
        << said;

    // And again: the file followed is watched in its turn.
    put_in_place(make_changed_copy(spare_folder(), RATE_IN_COPY + 1));
    EXPECT_EQ(read_routine("08:00").rate, RATE_IN_COPY + 1);
    EXPECT_EQ(occurrences(log(), "replaced on disk; the host now uses"), 1);
}

struct RefusedCase {
    const char *name;
    std::function<void(const fs::path &)> make;  // the file put in place, at this path
    const char *said;                            // the console log holds this
};
void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

RecordDefinition rate_definition_with_unique_keys() {
    RecordDefinition definition = shipped::definition(shipped::RATE_FILE);
    for (auto &key : definition.keys) key.duplicates = false;
    return definition;
}

const RefusedCase kRefused[] = {
    {"NoDatabase", [](const fs::path &p) { std::ofstream(p) << "rates, as a spreadsheet saves them\n"; },
     "REPLACED ON DISK BY A FILE THE HOST CANNOT USE (it is no SQLite database: file is not a database)"},
    {"EmptyDatabase",
     [](const fs::path &p) { Other(p).exec("CREATE TABLE notes(x)"); },
     "REPLACED ON DISK BY A FILE THE HOST CANNOT USE (it is not a record file: no such table: main.record_file)"},
    {"OtherRecordLength",
     [](const fs::path &p) { RecordFile::create(p, shipped::definition(shipped::SURCHARGE_FILE)); },
     "(its format or record length differ from the file the host opened)"},
    {"OtherKeys", [](const fs::path &p) { RecordFile::create(p, rate_definition_with_unique_keys()); },
     "(its keys differ from the file the host opened)"},
};

class RefusedReplacement : public ReplacedFile, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReplacement, IsSaidLoudlyOnceAndTheOpenFileKeptUntilASoundOneComes) {
    const fs::path sound = make_changed_copy(folder_ / "sound", RATE_IN_COPY);
    const fs::path broken = spare_folder() / "VELKOATE.DAT";
    GetParam().make(broken);
    put_in_place(broken);
    // Still the old file's records, from SQLite now (the watch saw the
    // change); a write fails (SQLite writes no file that was renamed over).
    EXPECT_EQ(read_routine("08:00").rate, RATE_BEFORE);
    EXPECT_NE(write_routine("09:00", 7), Database::Outcome::committed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_routine("08:00").rate, RATE_BEFORE);
    std::string said = log();
    EXPECT_EQ(occurrences(said, "VELKOATE.DAT: REPLACED ON DISK BY A FILE THE HOST CANNOT USE"), 1) << said;
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    EXPECT_NE(said.find("put a sound copy in its place, or restart the host"), std::string::npos) << said;
    EXPECT_EQ(occurrences(said, "the host now uses"), 0) << said;

    // A sound copy over the refused one: nothing on the watch points to it,
    // so it is found at the next look at the names.
    put_in_place(sound);
    ASSERT_TRUE(reads_within_deadline(RATE_IN_COPY));
    expect_followed(RATE_IN_COPY);
    said = log();
    EXPECT_EQ(occurrences(said, "VELKOATE.DAT: replaced on disk; the host now uses the file put in its place"), 1)
        << said;
    EXPECT_EQ(occurrences(said, "CANNOT USE"), 0) << said;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedReplacement, testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReplacedFile, AFileMovedAwayIsSaidSoAndOnePutBackIsUsed) {
    const fs::path copy = make_changed_copy(spare_folder(), RATE_IN_COPY);
    fs::rename(rate_file(), folder_ / "VELKOATE.BAK");
    EXPECT_EQ(read_routine("08:00").rate, RATE_BEFORE);
    EXPECT_EQ(read_routine("08:00").rate, RATE_BEFORE);
    std::string said = log();
    EXPECT_EQ(occurrences(said, "VELKOATE.DAT: REMOVED OR MOVED AWAY under the running host"), 1) << said;

    put_in_place(copy);
    ASSERT_TRUE(reads_within_deadline(RATE_IN_COPY));
    expect_followed(RATE_IN_COPY);
    EXPECT_EQ(occurrences(log(), "VELKOATE.DAT: replaced on disk; the host now uses"), 1);
    // The file moved away is as it was left.
    EXPECT_EQ(rows_on_disk(folder_ / "VELKOATE.BAK"), (std::vector<std::string>{"count(*)", "1"}));
}

TEST_F(ReplacedFile, HostDbRenamedOverIsSaidLoudlyOnce) {
    const fs::path copy = spare_folder() / "host.db";
    ASSERT_EQ(Other(folder_ / "host.db").exec(fmt::format("VACUUM INTO '{}'", copy.string()).c_str()),
              SQLITE_OK);
    fs::rename(copy, folder_ / "host.db");
    const std::string needle = fmt::format("{}: REPLACED ON DISK UNDER THE RUNNING HOST", (folder_ / "host.db").string());
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (said.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        read_routine("08:00");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        said += log();
    }
    ASSERT_NE(said.find(needle), std::string::npos) << said;
    EXPECT_NE(said.find("restart the host to use the file now there"), std::string::npos) << said;
    // Said once, however many looks follow.
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * Database::NAME_LOOK_MS + 200);
    while (std::chrono::steady_clock::now() < later) {
        read_routine("08:00");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    said += log();
    EXPECT_EQ(occurrences(said, needle), 1) << said;
}

// The watch counts the events after which a name may lead to another file:
// a rename over the file or away, not a write.
TEST(ChangeWatchDisplacements, CountARenameOverAndAMoveNotAWrite) {
    ChangeWatch watch;
    if (!watch.available()) GTEST_SKIP() << "no inotify instance for this user";
    bbshost::TempFolder folder{"watch"};
    const fs::path file = folder.path() / "A.DAT", other = folder.path() / "B.DAT";
    std::ofstream(file) << "first";
    const int id = watch.add(file);
    ASSERT_GE(id, 0);
    watch.drain();
    const std::uint64_t start = watch.displacements();
    std::ofstream(file, std::ios::app) << " more";
    watch.drain();
    EXPECT_EQ(watch.displacements(), start) << "a write";
    std::ofstream(other) << "second";
    fs::rename(other, file);
    watch.drain();
    EXPECT_GT(watch.displacements(), start) << "a rename over it";
    const std::uint64_t after_rename = watch.displacements();
    // The new file under the name is not the one watched.
    std::ofstream(file, std::ios::app) << " more";
    watch.drain();
    EXPECT_EQ(watch.displacements(), after_rename);
    watch.remove(id);
}

}  // namespace
}  // namespace records_test
