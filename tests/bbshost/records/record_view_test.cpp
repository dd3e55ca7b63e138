// record_view_test.cpp - the view a record file carries, read as an SQLite
// tool reads it (the file on a read-only connection of its own): every kind
// of field decoded, the names of views, a file made with its view, and a
// view kept up when the file is opened (written only when it differs, other
// views dropped, and one that cannot be written leaving the records as they
// were).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/record_view.h"
#include "tests/support/sqlite_rows.h"

namespace bbshost {
namespace {

namespace fs = std::filesystem;

// A 16-byte record: n int16 @0, name text6 @2, bytes 8-9 not a field, m
// int16 @10, code text4 @12; key 0 on n, duplicates allowed.
RecordFileLayout test_layout() {
    RecordFileLayout layout;
    layout.name = "T.DAT";
    layout.definition = {16, {{0, {{0, 2, SegmentKind::Int16}}, true}}};
    layout.fields = {{"n", 0, 2, SegmentKind::Int16},
                     {"name", 2, 6, SegmentKind::Text},
                     {"m", 10, 2, SegmentKind::Int16},
                     {"code", 12, 4, SegmentKind::Text}};
    layout.view = "things";
    return layout;
}

// The record of the fields' values; TEXTS are copied as given, their zero
// included only when it fits.
std::string record(int16_t n, const std::string &name, int16_t m, const std::string &code) {
    std::string bytes(16, '\0');
    bytes[0] = static_cast<char>(static_cast<uint16_t>(n) & 0xff);
    bytes[1] = static_cast<char>(static_cast<uint16_t>(n) >> 8);
    std::memcpy(&bytes[2], name.data(), std::min<std::size_t>(name.size(), 6));
    bytes[8] = '\x7f';  // reserved bytes are not shown
    bytes[10] = static_cast<char>(static_cast<uint16_t>(m) & 0xff);
    bytes[11] = static_cast<char>(static_cast<uint16_t>(m) >> 8);
    std::memcpy(&bytes[12], code.data(), std::min<std::size_t>(code.size(), 4));
    return bytes;
}

class RecordView : public ::testing::Test {
protected:
    void SetUp() override {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "record-view-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        database_ = std::make_unique<Database>(folder_);
    }
    void TearDown() override {
        database_.reset();
        fs::remove_all(folder_);
    }

    fs::path file() const { return folder_ / "T.DAT"; }

    void on_file(const std::string &sql) { sqlite_test::execute(file(), sql); }

    // The names of the file's views, in name order.
    std::vector<std::string> views() {
        return sqlite_test::rows(file(), "SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY name");
    }

    fs::path folder_;
    std::unique_ptr<Database> database_;
};

TEST_F(RecordView, DecodesEveryKindOfFieldAsAToolReadsIt) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *row;  // position|n|name|m|code
    } cases[] = {
        {"Zeros", record(0, "", 0, ""), "|0||0|"},
        {"Small", record(1, "a", 2, "b"), "|1|a|2|b"},
        {"HighByte", record(256, "ab", 258, "x"), "|256|ab|258|x"},
        {"NegativeOne", record(-1, "abcde", -2, "xyz"), "|-1|abcde|-2|xyz"},
        {"Extremes", record(32767, "Z", -32768, "q"), "|32767|Z|-32768|q"},
        {"TextWithoutItsZero", record(7, "abcdef", 7, "wxyz"), "|7|abcdef|7|wxyz"},
        {"TextAfterItsZero", record(9, std::string("ab\0cd", 5), 9, std::string("\0zz", 3)), "|9|ab|9|"},
    };
    const RecordFileLayout layout = test_layout();
    create_record_file(file(), layout);
    {
        RecordFile records(*database_, file(), 16);
        for (const Case &c : cases) ASSERT_TRUE(records.insert(c.bytes.data())) << c.name;
    }
    const std::vector<std::string> rows = sqlite_test::rows(file(), "SELECT * FROM things ORDER BY position");
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    EXPECT_EQ(rows[0], "position|n|name|m|code");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rows[i + 1], std::to_string(i + 1) + cases[i].row) << cases[i].name;
    // Numbers are numbers, not texts: they compare and sort as such.
    EXPECT_EQ(sqlite_test::rows(file(), "SELECT count(*) FROM things WHERE n < 0 AND typeof(m) = 'integer'"),
              (std::vector<std::string>{"count(*)", "1"}));
}

TEST(RecordViewNames, DefaultsAndProblems) {
    struct Default {
        const char *file;
        const char *view;
    } defaults[] = {
        {"VELKOATE.DAT", "velkoate"}, {"HELLOCNT.DAT", "hellocnt"}, {"A-B.DAT", "a_b"},
        {"1ST.DAT", "file_1st"},      {"RECORDS.DAT", "records_view"}, {"SQLITE_X.DAT", "file_sqlite_x"},
        {"NODOT", "nodot"},           {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.DAT", "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const Default &d : defaults) {
        EXPECT_EQ(default_view_name(d.file), d.view) << d.file;
        EXPECT_EQ(view_name_problem(default_view_name(d.file)), "") << d.file;
    }
    for (const char *good : {"schedule", "class_map", "v2"}) EXPECT_EQ(view_name_problem(good), "") << good;
    for (const char *bad : {"", "Schedule", "2v", "_v", "a b", "a\"b", "abcdefghijklmnopqrstuvwxyz012345"})
        EXPECT_NE(view_name_problem(bad).find("a view name: a lower-case letter"), std::string::npos) << bad;
    for (const char *table : {"records", "record_file", "record_key", "key_segment", "sqlite_master"})
        EXPECT_NE(view_name_problem(table).find("none of the record file's own tables"), std::string::npos) << table;
}

TEST_F(RecordView, IsWrittenWhenMissingOrStaleAndLeftAloneWhenItIsRight) {
    RecordFileLayout layout = test_layout();
    RecordFile::create(file(), layout.definition);  // a file made before views
    on_file("CREATE VIEW kept_by_hand AS SELECT position FROM records");
    RecordFile records(*database_, file(), 16);
    const std::string bytes = record(5, "five", -5, "v");
    ASSERT_TRUE(records.insert(bytes.data()));

    EXPECT_TRUE(keep_record_view(records, layout));
    EXPECT_EQ(views(), (std::vector<std::string>{"name", "things"})) << "the other view is dropped";
    EXPECT_EQ(sqlite_test::rows(file(), "SELECT * FROM things"),
              (std::vector<std::string>{"position|n|name|m|code", "1|5|five|-5|v"}));

    const std::vector<std::string> version = sqlite_test::rows(file(), "PRAGMA schema_version");
    EXPECT_FALSE(keep_record_view(records, layout));
    EXPECT_EQ(sqlite_test::rows(file(), "PRAGMA schema_version"), version) << "nothing was written";

    // The layout names its fields otherwise and its view anew.
    layout.fields[1].name = "label";
    EXPECT_TRUE(keep_record_view(records, layout));
    EXPECT_EQ(sqlite_test::rows(file(), "SELECT * FROM things"),
              (std::vector<std::string>{"position|n|label|m|code", "1|5|five|-5|v"}));
    layout.view = "items";
    EXPECT_TRUE(keep_record_view(records, layout));
    EXPECT_EQ(views(), (std::vector<std::string>{"name", "items"}));

    // The records were read and written through the file all along.
    ASSERT_TRUE(records.insert(bytes.data()));
    EXPECT_EQ(records.count(), 2);
}

TEST_F(RecordView, OneThatCannotBeWrittenNamesTheFileAndTheViewAndChangesNothing) {
    const RecordFileLayout layout = test_layout();
    RecordFile::create(file(), layout.definition);
    database_->set_busy_wait(0);
    RecordFile records(*database_, file(), 16);
    const std::string bytes = record(1, "one", 1, "");
    ASSERT_TRUE(records.insert(bytes.data()));

    // Another process writes the file meanwhile.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        keep_record_view(records, layout);
        ADD_FAILURE() << "written while another connection held the file";
    } catch (const RecordError &error) {
        EXPECT_NE(std::string(error.what()).find("T.DAT: the view things: cannot be written: database is locked"),
                  std::string::npos)
            << error.what();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(views(), std::vector<std::string>{"name"});
    EXPECT_EQ(records.count(), 1);
    ASSERT_TRUE(records.insert(bytes.data())) << "the connection is usable again";
    EXPECT_TRUE(keep_record_view(records, layout));

    // Inside a routine the view is not written: the routine's transaction is
    // the module's.
    const std::string changed = [&] {
        RecordFileLayout other_layout = layout;
        other_layout.view = "later";
        database_->begin_routine();
        try {
            keep_record_view(records, other_layout);
        } catch (const RecordError &error) {
            database_->end_routine(false);
            return std::string(error.what());
        }
        database_->end_routine(false);
        return std::string("written");
    }();
    EXPECT_NE(changed.find("T.DAT: the view later: cannot be written inside a routine"), std::string::npos) << changed;
}

}  // namespace
}  // namespace bbshost
