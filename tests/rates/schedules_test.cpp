// schedules_test.cpp - `bbshost schedules export` and `import` on real data
// folders with the VELKO module: the demo folder carried into a fresh one
// in both forms, byte for byte; refused values named by file, record and
// field with nothing written; a dry run writing nothing; and the forms'
// quoting of texts that hold commas, quotes and line breaks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "bbshost/tools/schedule_transfer.h"
#include "rates_folder.h"

namespace rates_test {
namespace {

// Moves schedule records between data folders through the command line and checks the result from
// three sides: the text an export gives, the raw bytes that stored_records reads past the host
// with SQLite, and what the audit command lists. DemoFolder supplies a source filled by the host
// itself, RatesFolder a target seeded by the test. The refusal and dry run tests take an export
// before and after as the picture of what the folder holds. The last test leaves the command line
// out and calls write_transfer and read_transfer on a layout of its own.
const char *const kFiles[] = {RATE_FILE_NAME, CLASS_MAP_FILE_NAME, SURCHARGE_FILE_NAME};

// Every record of FOLDER/NAME, in file order, as stored.
std::vector<std::string> stored_records(const std::filesystem::path &folder, const char *name) {
    sqlite3 *db = nullptr;
    const std::string path = (folder / name).string();
    // EXPECT rather than ASSERT, since a fatal gtest assertion needs a function that returns void.
    // After a failure the code runs on to its end and gives back an empty list.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    sqlite3_stmt *query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM records ORDER BY rowid", -1, &query, nullptr), SQLITE_OK);
    std::vector<std::string> records;
    // A query that failed to prepare stays null and the loop is skipped. Each blob is copied with
    // its explicit length, because a record holds zero bytes that would end a C string, and
    // because SQLite's pointer is good only until the next step.
    while (query && sqlite3_step(query) == SQLITE_ROW)
        records.emplace_back(static_cast<const char *>(sqlite3_column_blob(query, 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
    // The statement has to go before the connection: sqlite3_close refuses to close while one is
    // still open. Finalizing a null statement does nothing.
    sqlite3_finalize(query);
    sqlite3_close(db);
    return records;
}

// The stream is a temporary, so it is flushed and closed when the statement ends and a command run
// next finds the whole text. Binary mode keeps line ends as given, and a file already there is
// replaced.
void write_file(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// `bbshost init --demo` in a folder of its own, loading the VELKO of the build.
struct DemoFolder {
    DemoFolder() {
        const CommandResult init = cli.run({"init", "--demo", cli.data().string()});
        // Fatal gtest assertions cannot be used in a constructor. The exception ends the test that
        // declares the folder, with the command's own message.
        if (init.status != 0) throw std::runtime_error("bbshost init --demo failed: " + init.err);
        std::ifstream in(cli.data() / "bbshost.toml");
        std::stringstream config;
        // The whole configuration is in memory before write_file empties the same path below.
        config << in.rdbuf();
        const std::string modules = (std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "modules").string();
        // The pattern takes the commented-out directory line up to its line end, so the setting
        // becomes active and the lines around it stay as init wrote them.
        write_file(cli.data() / "bbshost.toml",
                   std::regex_replace(config.str(), std::regex("# directory = [^\n]*"),
                                      fmt::format("directory = \"{}\"", modules)));
    }
    std::string dir() const { return cli.data().string(); }
    bbshost::test::CliFixture cli;
};

// The status check is not fatal, so a failed export still returns its output and the caller's
// comparison fails as well.
std::string exported(RatesFolder &folder, const std::string &format = "json") {
    const CommandResult result = folder.run({"schedules", "export", folder.dir(), "--format", format});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(SchedulesTransfer, TheDemoFolderCarriedIntoAFreshOneIsTheSameByteForByteInBothForms) {
    DemoFolder demo;
    for (const char *format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        const CommandResult out = demo.cli.run({"schedules", "export", demo.dir(), "--format", format});
        ASSERT_EQ(out.status, 0) << out.err;
        ASSERT_NE(out.out.find("VELKOCLS.DAT"), std::string::npos);
        RatesFolder fresh({1, 2});
        fresh.add_class("LOCAL");  // the demo's class map moves NORMAL callers of group 2 to it
        fresh.add({rate(3, 1, "09:00", 99)});
        const std::filesystem::path file = fresh.folder().parent_path() / fmt::format("demo.{}", format);
        write_file(file, out.out);
        const CommandResult in = fresh.run({"schedules", "import", fresh.dir(), file.string(), "--replace"});
        ASSERT_EQ(in.status, 0) << in.err;
        EXPECT_NE(in.out.find("VELKOATE.DAT: 24 records in place of 1"), std::string::npos) << in.out;
        EXPECT_EQ(exported(fresh, format), out.out);
        for (const char *name : kFiles) {
            const std::vector<std::string> want = stored_records(demo.cli.data(), name);
            EXPECT_FALSE(want.empty()) << name;
            EXPECT_EQ(stored_records(fresh.folder(), name), want) << name;
        }
        // Without --replace the records are added to those there, but none
        // equal to one stored already: the same file again doubles nothing,
        // and an import that changes nothing runs no check.
        const CommandResult again = fresh.run({"schedules", "import", fresh.dir(), file.string()});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("VELKOATE.DAT: 0 records added to 24, 24 equal to ones stored already"),
                  std::string::npos)
            << again.out;
        EXPECT_EQ(again.out.find("rates check"), std::string::npos) << again.out;
        EXPECT_EQ(stored_records(fresh.folder(), RATE_FILE_NAME), stored_records(demo.cli.data(), RATE_FILE_NAME));
        // The change is journaled as the command line's.
        const CommandResult audit = fresh.run({"audit", fresh.dir(), "--csv"});
        EXPECT_NE(audit.out.find(",cli,,VELKOATE.DAT,"), std::string::npos) << audit.out;
    }
}

struct RefusalCase {
    const char *name;
    // One or more members of the "files" object, without the braces around them; the test adds
    // those.
    const char *records;  // the JSON of "files"
    const char *refusal;  // in the error
};

const RefusalCase kRefusals[] = {
    {"rate out of range",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "08:00", "rate": 4},
                         {"group": 1, "day": 2, "time": "08:00", "rate": 32501}])",
     "VELKOATE.DAT record 2: field rate = 32501: Rate must be between 0 and 32500."},
    {"bad time",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "24:00", "rate": 4}])",
     "VELKOATE.DAT record 1: field time = \"24:00\": Invalid Time Input Format: XX:XX"},
    {"time of no change",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "00:00", "rate": 4}])",
     "VELKOATE.DAT record 1: field time = \"00:00\": A time of 00:00 means no change"},
    {"day out of range",
     R"("VELKOATE.DAT": [{"group": 1, "day": 7, "time": "08:00", "rate": 4}])",
     "VELKOATE.DAT record 1: field day = 7: Day must be from 0 (Sunday) to 6 (Saturday)."},
    {"group 17",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "08:00", "rate": 4}],
        "VELKOCLS.DAT": [{"group": 17, "orig_class": "NORMAL", "dest_class": "GUEST"}])",
     "VELKOCLS.DAT record 1: field group = 17: Channel group must be from 1 to 16."},
    {"class that does not exist",
     R"("VELKOCLS.DAT": [{"group": 1, "orig_class": "NORMAL", "dest_class": "NOSUCH"}])",
     "VELKOCLS.DAT record 1: field dest_class = \"NOSUCH\": User Class does NOT exist, Try Again"},
    {"class not in capitals",
     R"("VELKOCS.DAT": [{"class_name": "guest", "surcharge": 1, "group_mask": 0}])",
     "VELKOCS.DAT record 1: field class_name = \"guest\": Class names are kept in capitals."},
    {"surcharge below 0",
     R"("VELKOCS.DAT": [{"class_name": "GUEST", "surcharge": -1, "group_mask": 0}])",
     "VELKOCS.DAT record 1: field surcharge = -1: Rate must be between 0 and 32500."},
    {"over-wide text",
     R"("VELKOCS.DAT": [{"class_name": "GUESTGUESTGUEST1", "surcharge": 1, "group_mask": 0}])",
     "VELKOCS.DAT record 1: field class_name: expected a text of at most 15 characters"},
    {"number beyond 16 bits",
     R"("VELKOCS.DAT": [{"class_name": "GUEST", "surcharge": 1, "group_mask": 65536}])",
     "VELKOCS.DAT record 1: field group_mask: expected a number from -32768 to 32767"},
    {"rate beyond 16 bits, told with the module's range",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "08:00", "rate": 40000}])",
     "VELKOATE.DAT record 1: field rate = 40000: Rate must be between 0 and 32500."},
    {"time without its leading zero",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "8:00", "rate": 4}])",
     "field time = \"8:00\": Invalid Time Input Format: XX:XX (times are HH:MM, e.g. 08:00)"},
    {"number beyond what a number holds",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "08:00", "rate": 4},
                         {"group": 1, "day": 1, "time": "09:00", "rate": 1e400}])",
     "VELKOATE.DAT record 2: field rate: the number 1e400 is beyond what a number can hold"},
    {"a NUL inside a text",
     R"("VELKOCS.DAT": [{"class_name": "GU\u0000EST", "surcharge": 1, "group_mask": 0}])",
     // (the command line shows each backslash of a message doubled)
     "VELKOCS.DAT record 1: field class_name: expected a text without a NUL byte, not \"GU\\\\0EST\""},
    {"field missing",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "rate": 4}])",
     "VELKOATE.DAT record 1: field time: missing"},
    {"field of another file",
     R"("VELKOATE.DAT": [{"group": 1, "day": 1, "time": "08:00", "rate": 4, "class_name": "X"}])",
     "VELKOATE.DAT record 1: field class_name: not a field of VELKOATE.DAT"},
    {"file nobody declares",
     R"("RATES.DAT": [])",
     "file \"RATES.DAT\" is not a declared record file"},
};

TEST(SchedulesTransfer, ARefusedValueIsNamedByFileRecordAndFieldAndNothingIsWritten) {
    for (const RefusalCase &c : kRefusals) {
        SCOPED_TRACE(c.name);
        RatesFolder folder({1});
        folder.add({rate(1, 1, "07:00", 3)});
        folder.add({class_map(1, "NORMAL", "GUEST")});
        const std::string before = exported(folder);
        const std::filesystem::path file = folder.folder().parent_path() / "import.json";
        // Doubled braces are fmt's way to write one. The records "RATES.DAT": [] become {"files":
        // {"RATES.DAT": []}}.
        write_file(file, fmt::format("{{\"files\": {{{}}}}}\n", c.records));
        // The two modes could go wrong differently: with --replace the seeded records could be
        // lost before the refusal, without it the good records ahead of the bad one could be
        // added. The second pass uses the same folder, so it also relies on the first having left
        // it alone.
        for (bool replace : {true, false}) {
            std::vector<std::string> args{"schedules", "import", folder.dir(), file.string()};
            if (replace) args.push_back("--replace");
            const CommandResult result = folder.run(args);
            EXPECT_NE(result.status, 0);
            // The refusal may stand in either stream; the line that nothing was written must be in
            // the error stream.
            EXPECT_NE((result.err + result.out).find(c.refusal), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
            EXPECT_EQ(exported(folder), before);
        }
    }
}

// What an import file may turn out to be, other than an export.
struct FileShapeCase {
    const char *name;
    std::string content;  // empty with a folder: the path is a folder
    const char *told;
};

TEST(SchedulesTransfer, AFileThatIsNoExportIsToldForWhatItIsAndNothingIsWritten) {
    const std::vector<FileShapeCase> cases = {
        {"empty", "", "the text is empty"},
        {"blanks only", " \n\t\r\n", "the text holds nothing but blanks and line breaks"},
        {"byte order mark", "\xef\xbb\xbf{\"files\": {}}", "UTF-8 byte order mark"},
        {"JSON list", " [{\"group\": 1}]", "the text is a JSON list"},
        {"CSV of numbers too long to show", "file,VELKOATE.DAT\ngroup,day,time,rate\n1,1,08:00," + std::string(100000, '7'),
         "field rate = 7777777777777777777777777777777777777777...: Rate must be between 0 and 32500."},
        {"a word too long to show", "file,VELKOATE.DAT\ngroup,day,time,rate\n1,1,08:00," + std::string(100000, 'x'),
         "expected a whole number, not \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\""},
        {"a NUL in a number", std::string("file,VELKOATE.DAT\ngroup,day,time,rate\n1,1,08:00,4") + '\0' + "2\n",
         "expected a whole number, not \"4\\\\02\""},
    };
    for (const FileShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        RatesFolder folder({1});
        folder.add({rate(1, 1, "07:00", 3)});
        const std::string before = exported(folder);
        const std::filesystem::path file = folder.folder().parent_path() / "import.txt";
        write_file(file, c.content);
        const CommandResult result = folder.run({"schedules", "import", folder.dir(), file.string()});
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(c.told), std::string::npos) << result.err.substr(0, 2000);
        EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err.substr(0, 2000);
        // A value is cut in the message, never poured out whole.
        EXPECT_LT(result.err.size(), 1000u);
        EXPECT_EQ(exported(folder), before);
    }
}

TEST(SchedulesTransfer, AFolderAHugeFileOrADeviceIsRefusedBeforeItIsRead) {
    RatesFolder folder({1});
    const std::filesystem::path huge = folder.folder().parent_path() / "huge.json";
    std::filesystem::create_directory(folder.folder().parent_path() / "a folder");
    write_file(huge, "");
    std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);  // sparse: nothing to read
    const std::vector<std::pair<std::string, const char *>> cases = {
        {(folder.folder().parent_path() / "a folder").string(), "is a folder, not an export"},
        {huge.string(), "67108865 bytes, more than an export may hold (64 MiB)"},
        {"/dev/zero", "more than an export may hold (64 MiB)"},
        {(folder.folder().parent_path() / "none.json").string(), "cannot be read"},
    };
    for (const auto &[path, told] : cases) {
        SCOPED_TRACE(path);
        const CommandResult result = folder.run({"schedules", "import", folder.dir(), path});
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find(told), std::string::npos) << result.err;
    }
}

TEST(SchedulesTransfer, AnImportThatChangesTheSchedulesIsFollowedByTheChecksFindings) {
    RatesFolder folder({1, 2});
    folder.add({rate(1, 1, "07:00", 3)});
    const std::filesystem::path file = folder.folder().parent_path() / "import.csv";
    // A second schedule at the very minute of the one stored: added, and
    // the check that follows the import names it.
    write_file(file, "file,VELKOATE.DAT\ngroup,day,time,rate\n1,1,07:00,5\n1,1,07:00,3\n");
    const CommandResult result = folder.run({"schedules", "import", folder.dir(), file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("VELKOATE.DAT: 1 record added to 1, 1 equal to one stored already"), std::string::npos)
        << result.out;
    const std::size_t check = result.out.find("rates check:\n");
    ASSERT_NE(check, std::string::npos) << result.out;
    EXPECT_EQ(result.out.substr(check + 13), folder.run({"rates", "check", folder.dir()}).out);
    EXPECT_NE(result.out.substr(check).find("schedules change the rate at the same minute"), std::string::npos)
        << result.out;
}

TEST(SchedulesTransfer, ADryRunChecksAndTellsButWritesNothing) {
    RatesFolder folder({1});
    folder.add({rate(1, 1, "07:00", 3), rate(1, 1, "19:00", 1)});
    const std::string before = exported(folder);
    const std::filesystem::path file = folder.folder().parent_path() / "import.json";
    write_file(file, R"({"files": {"VELKOATE.DAT": [{"group": 1, "day": 2, "time": "08:00", "rate": 5}]}})");
    const CommandResult result = folder.run({"schedules", "import", folder.dir(), file.string(), "--replace", "--dry-run"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Two rates were seeded and the file holds one, hence "1 record in place of 2", with the
    // singular for one.
    EXPECT_NE(result.out.find("would write VELKOATE.DAT: 1 record in place of 2"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("nothing was written"), std::string::npos);
    EXPECT_EQ(exported(folder), before);
    // Here npos is the good result: no journal line names the file. Seeding through add must leave
    // none either, or this would fail.
    EXPECT_EQ(folder.run({"audit", folder.dir(), "--csv"}).out.find("VELKOATE.DAT"), std::string::npos);
    // A dry run that meets a bad value fails as the import would.
    write_file(file, R"({"files": {"VELKOATE.DAT": [{"group": 1, "day": 2, "time": "8:00", "rate": 5}]}})");
    // The time "8:00" lacks its leading zero; the group, day and rate are those accepted above.
    EXPECT_NE(folder.run({"schedules", "import", folder.dir(), file.string(), "--dry-run"}).status, 0);
}

TEST(SchedulesTransfer, AnImportWhileTheHostRunsOnTheFolderIsWrittenWholeAndTheHostServesOn) {
    RatesFolder folder({1}, free_ports(1));
    folder.add({rate(1, 1, "07:00", 3)});
    RunningHost host(folder);
    // The operands after the assertion are evaluated only when it fails, so host.stop() does not
    // end a host that is serving.
    ASSERT_TRUE(host.serving()) << host.stop();
    const std::filesystem::path file = folder.folder().parent_path() / "import.csv";
    write_file(file, "file,VELKOATE.DAT\ngroup,day,time,rate\n1,1,08:00,4\n1,1,18:00,2\n");
    const CommandResult result = folder.run({"schedules", "import", folder.dir(), file.string(), "--replace"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The times went in bare and come out quoted, as texts do, while numbers stay bare. The two
    // files that were not in the import and hold no records still give their name and header, with
    // an empty line between files.
    EXPECT_EQ(exported(folder, "csv"), "file,VELKOATE.DAT\ngroup,day,time,rate\n1,1,\"08:00\",4\n1,1,\"18:00\",2\n\n"
                                       "file,VELKOCLS.DAT\ngroup,orig_class,dest_class\n\n"
                                       "file,VELKOCS.DAT\nclass_name,surcharge,group_mask\n");
    EXPECT_TRUE(host.serving());
    // Stopping gives the log, so this must follow the last check that the host is serving.
    const std::string log = host.stop();
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

// A layout with texts that need quoting, and numbers at both ends of 16 bits.
bbshost::RecordFileLayout note_layout() {
    bbshost::RecordFileLayout layout;
    layout.name = "NOTES.DAT";
    layout.definition.record_length = 36;
    // The fields lie end to end: id at 0 to 1, title at 2 to 21, tag at 22 to 35, which fills the
    // 36 bytes.
    layout.fields = {{"id", 0, 2, bbshost::SegmentKind::Int16},
                     {"title", 2, 20, bbshost::SegmentKind::Text},
                     {"tag", 22, 14, bbshost::SegmentKind::Text}};
    return layout;
}

TEST(SchedulesTransfer, TextsWithCommasQuotesAndLineBreaksComeBackAsTheyWentInBothForms) {
    const bbshost::RecordFileLayout layout = note_layout();
    const std::vector<const bbshost::RecordFileLayout *> layouts{&layout};
    const std::vector<std::pair<std::int64_t, std::pair<std::string, std::string>>> rows = {
        {1, {"a,b", "\"quoted\""}},
        {-32768, {"line\nbreak", ""}},
        {32767, {"say \"\"hi\"\", ok", "file"}},
        {0, {" blanks ", "tab\tend,"}},
        // What a spreadsheet would take for a formula, and apostrophes.
        {2, {"=SUM(A1:A9)", "@here"}},
        {3, {"+1", "-1"}},
        {4, {"'=quoted", "'plain"}},
    };
    bbshost::TransferFile file{&layout, {}};
    for (const auto &[id, texts] : rows)
        file.records.push_back(
            bbshost::make_record(layout, {{"id", id}, {"title", texts.first}, {"tag", texts.second}}));
    for (bbshost::TransferFormat format : {bbshost::TransferFormat::csv, bbshost::TransferFormat::json}) {
        const std::string text = bbshost::write_transfer({file}, format);
        const std::vector<bbshost::TransferFile> back = bbshost::read_transfer(text, layouts);
        ASSERT_EQ(back.size(), 1u) << text;
        EXPECT_EQ(back[0].records, file.records) << text;
        EXPECT_EQ(bbshost::write_transfer(back, format), text);
    }
    const std::string csv = bbshost::write_transfer({file}, bbshost::TransferFormat::csv);
    EXPECT_NE(csv.find("1,\"a,b\",\"\"\"quoted\"\"\"\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("2,\"'=SUM(A1:A9)\",\"'@here\"\n3,\"'+1\",\"'-1\"\n4,\"''=quoted\",\"''plain\"\n"),
              std::string::npos)
        << csv;
    // Texts without quotes are read too; a broken quote is named by its line.
    const std::string bare = "file,NOTES.DAT\nid,title,tag\n7,plain,x\r\n";
    EXPECT_EQ(bbshost::read_transfer(bare, layouts)[0].records[0],
              bbshost::make_record(layout, {{"id", 7}, {"title", std::string("plain")}, {"tag", std::string("x")}}));
    try {
        bbshost::read_transfer("file,NOTES.DAT\nid,title,tag\n7,\"open,x\n", layouts);
        FAIL() << "an open quote was taken";
    } catch (const bbshost::TransferError &e) {
        EXPECT_STREQ(e.what(), "line 3: a quoted text is not closed");
    }
    try {
        bbshost::read_transfer("file,NOTES.DAT\nid,title\n", layouts);
        FAIL() << "a wrong header was taken";
    } catch (const bbshost::TransferError &e) {
        EXPECT_STREQ(e.what(), "line 2: expected the header of NOTES.DAT: id,title,tag");
    }
}

}  // namespace
}  // namespace rates_test
