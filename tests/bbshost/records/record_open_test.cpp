// record_open_test.cpp - opening record files through the module's binding:
// what a missing, mismatched or foreign file and an unsafe name give, and the
// trace of the calls a module makes.
#include <fstream>
#include <functional>

#include <sqlite3.h>

#include "record_test_support.h"
#include "bbshost/runtime/trace_capture.h"

namespace records_test {
namespace {

// One open that must fail. The prepare step changes freshly made files while the database is
// closed, and init_hint is checked both ways: where it is false, the message must not mention the
// init command.
struct OpenCase {
    const char *what;
    std::function<void(const std::filesystem::path &folder)> prepare;
    const char *name;
    int16_t record_length;
    const char *message_names;  // the failure must name this
    bool init_hint;             // and say how to create the data folder
};

void remove_file(const std::filesystem::path &folder, const char *name) {
    std::filesystem::remove(folder / name);
}

const OpenCase OPEN_CASES[] = {
    {"missing file", [](const auto &d) { remove_file(d, "VELKOCS.DAT"); }, "VELKOCS.DAT", 20,
     "VELKOCS.DAT", true},
    {"record length not the file's", [](const auto &) {}, "VELKOATE.DAT", 20, "VELKOATE.DAT",
     true},
    {"keys of the host's class file not the known ones",
     [](const auto &d) {
         // The replacement has the 96-byte length that is asked for, so the length cannot be what
         // refuses it; only the key definition differs.
         remove_file(d, "CLASSES.DAT");
         bbshost::RecordDefinition other{96, {{0, {{0, 16, bbshost::SegmentKind::Text}}, true}}};
         bbshost::RecordFile::create(d / "CLASSES.DAT", other);
     },
     "CLASSES.DAT", 96, "CLASSES.DAT", true},
    {"not a record file",
     [](const auto &d) { std::ofstream(d / "VELKOCLS.DAT", std::ios::trunc) << "plain text\n"; },
     "VELKOCLS.DAT", 34, "VELKOCLS.DAT", true},
    {"an SQLite file without a definition",
     [](const auto &d) {
         sqlite3 *db = nullptr;
         sqlite3_open((d / "OTHER.DAT").c_str(), &db);
         // SQLite writes nothing to a new file until something is stored in it. The table makes
         // this a real database file rather than an empty one.
         sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
     },
     "OTHER.DAT", 12, "OTHER.DAT", true},
    {"path outside the folder", [](const auto &) {}, "../VELKOATE.DAT", 12, "../VELKOATE.DAT",
     false},
    {"path into a subfolder", [](const auto &) {}, "sub/host.db", 12, "sub/host.db", false},
    {"empty name", [](const auto &) {}, "", 12, "\"\"", false},
    {"parent folder", [](const auto &) {}, "..", 12, "\"..\"", false},
    {"control character", [](const auto &) {}, "VELKO\x01.DAT", 12, "VELKO\\x01.DAT", false},
    {"zero record length", [](const auto &) {}, "VELKOATE.DAT", 0, "VELKOATE.DAT", false},
};

TEST_F(RecordFolder, OpeningFailsWithAMessageAndARefusingHandle) {
    // The subfolder exists, so the "sub/host.db" case cannot fail merely for want of a folder.
    std::filesystem::create_directories(folder_ / "sub");
    for (const auto &c : OPEN_CASES) {
        SCOPED_TRACE(c.what);
        // The files are deleted and made anew for each case, which must not happen while SQLite
        // still has them open. Remaking them also undoes what the previous case did to them.
        close_database();
        for (const auto &f : shipped::record_files()) {
            std::filesystem::remove(folder_ / std::string(f.name));
            bbshost::create_known_file(folder_, f);
        }
        c.prepare(folder_);
        // Counted after prepare, so that files a case adds itself are included, and before the
        // database opens, so that anything left behind by that or by the failed open shows up.
        const auto before = std::distance(std::filesystem::recursive_directory_iterator(folder_), {});
        open_database();
        // Drops whatever was recorded before this point, so the single failure expected below is
        // the one from the open.
        bbshost::clear_host_failures();

        RECORD_FILE f = open_record_file(c.name, c.record_length);
        ASSERT_EQ(bbshost::host_failures().size(), 1u);
        const std::string &message = bbshost::host_failures().front();
        EXPECT_NE(message.find(c.message_names), std::string::npos) << message;
        EXPECT_EQ(message.find("bbshost init") != std::string::npos, c.init_hint) << message;

        // A failed open still returns a handle that is not null, so a module that does not check
        // it can go on calling. No record file stands behind it, and every record call made on it
        // answers 0.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(bbshost::record_file_of(f), nullptr);
        select_record_file(f);
        const char record[34] = {};
        EXPECT_EQ(insert_record(record), 0);
        EXPECT_EQ(get_record(nullptr, record, 0, GET_GREATER_OR_EQUAL), 0);
        EXPECT_EQ(query_record(QUERY_NEXT), 0);
        EXPECT_EQ(record_position(), 0);
        EXPECT_EQ(delete_record(), 0);
        close_record_file(f);
        EXPECT_EQ(bbshost::host_failures().size(), 1u);  // refusals add nothing
        // Nothing was created, inside the folder or beside it.
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(folder_), {}), before);
        // The "../VELKOATE.DAT" case would have put its file here, outside the folder counted
        // above.
        EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "VELKOATE.DAT"));
    }
}

// The trace shows names and short arguments only: get_record gives key number and operation,
// get_record_at just the key number, and record contents never appear.
TEST_F(RecordFolder, TraceNamesEachCallWithItsShortArguments) {
    bbshost::TraceCapture trace;
    RECORD_FILE rates = open_record_file("VELKOATE.DAT", 12);
    select_record_file(rates);
    const Rate r = rate_entry(1, 2, "08:00", 5);
    insert_record(&r);
    get_record(nullptr, &r, 5, GET_GREATER_OR_EQUAL);
    // With a single record stored, this step finds nothing. It is traced all the same and leaves
    // the position on that record for the calls after it.
    query_record(QUERY_NEXT);
    // record_position runs first, as an argument, so it comes before get_record_at in the expected
    // trace.
    get_record_at(nullptr, record_position(), 3);
    delete_record();
    close_record_file(rates);
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"open_record_file VELKOATE.DAT 12",
                                        "select_record_file VELKOATE.DAT", "insert_record",
                                        "get_record 5 9", "query_record 56", "record_position",
                                        "get_record_at 3", "delete_record",
                                        "close_record_file VELKOATE.DAT"}));
    EXPECT_TRUE(bbshost::host_failures().empty());
}

// The host opens this file for itself, so the open must not appear among the module's calls. The
// handle is kept in the global host_class_file, and closing all files sets that back to null.
TEST_F(RecordFolder, HostClassFileOpensUntracedAndClosesWithTheRest) {
    bbshost::TraceCapture trace;
    ASSERT_TRUE(bbshost::open_host_class_file());
    EXPECT_TRUE(trace.take().empty());
    select_record_file(host_class_file);
    HostClassRecord c{};
    std::strcpy(c.class_name, "NEWUSER");
    EXPECT_EQ(insert_record(&c), 1);
    EXPECT_EQ(get_record(nullptr, &c, 0, GET_EQUAL), 1);
    bbshost::close_all_record_files();
    EXPECT_EQ(host_class_file, nullptr);
    // A stale handle is refused, not followed.
    EXPECT_EQ(get_record(nullptr, &c, 0, GET_EQUAL), 0);
    // Unlike the handle of a failed open, whose refusals add no message, using a selection whose
    // file has since been closed is recorded as a failure.
    EXPECT_FALSE(bbshost::host_failures().empty());
}

}  // namespace
}  // namespace records_test
