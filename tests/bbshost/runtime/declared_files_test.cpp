// declared_files_test.cpp - a module's start checks the record files its
// description declares before its init routine runs: a file that matches
// starts the module; a module none of whose files is there (new to the
// folder) gets them made, empty, with their views; one missing while others
// are there, one of another record length or with other keys stops start-up
// naming the file; two modules may not declare the same file or menu key;
// the files of a module no longer configured are left as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/modules/module_registry.h"
#include "bbshost/runtime/test_host.h"
#include "bbs/host_session.h"
#include "tests/support/module_record_files.h"
#include "tests/support/sqlite_rows.h"

namespace bbshost {
namespace {

ModuleRecord first_record, second_record;
int inits = 0;

void first_init() {
    ++inits;
    register_module(&first_record);
}
void second_init() {
    ++inits;
    register_module(&second_record);
}

// A description declaring FILE (a record of RECORD_LENGTH bytes, key 0 over
// its first two bytes, duplicates as DUPLICATES) and a menu entry KEY.
std::string description(const std::string &file, int record_length, bool duplicates, char key) {
    return "title = \"m\"\nmessage_file = \"m.mcv\"\n"
           "[menu]\nkey = \"" + std::string(1, key) + "\"\nlabel = \"M\"\n"
           "[[files]]\nname = \"" + file + "\"\nrecord_length = " + std::to_string(record_length) +
           "\nfields = [ { name = \"n\", offset = 0, kind = \"int16\" } ]\n"
           "keys = [ { number = 0, fields = [\"n\"], duplicates = " + (duplicates ? "true" : "false") + " } ]\n";
}

// The empty record files of the description TEXT.
std::vector<std::pair<std::string, std::string>> files_of(const std::string &text) {
    return module_files_test::empty_record_files(parse_module_description_text(text, "X.MDF"));
}

struct StartCase {
    const char *name;
    // The folder's files besides FIRST.MDF declaring A.DAT (4 bytes, unique
    // key, menu key M), or FIRST_DESCRIPTION when given.
    std::function<std::vector<std::pair<std::string, std::string>>()> files;
    bool second_module;     // SECOND is started after FIRST
    const char *refusal;    // null: the host starts; else the error holds this
    const char *first_description = nullptr;
};

const std::string kFirst = description("A.DAT", 4, false, 'M');
// FIRST with a second file, B.DAT.
const std::string kFirstTwoFiles = kFirst + "[[files]]\nname = \"B.DAT\"\nrecord_length = 2\n"
                                            "fields = [ { name = \"n\", offset = 0, kind = \"int16\" } ]\n"
                                            "keys = [ { number = 0, fields = [\"n\"] } ]\n";

const StartCase kCases[] = {
    {"Matching", [] { return files_of(kFirst); }, false, nullptr},
    {"NewToTheFolder", [] { return std::vector<std::pair<std::string, std::string>>{}; }, false, nullptr},
    {"NewToTheFolderWithTwoFiles", [] { return std::vector<std::pair<std::string, std::string>>{}; }, false,
     nullptr, kFirstTwoFiles.c_str()},
    {"OneOfItsFilesMissing", [] { return files_of(kFirst); }, false,
     "B.DAT does not exist while other files FIRST.MDF declares do; put it back (from a backup), or remove "
     "all of the module's record files to have them made anew, empty",
     kFirstTwoFiles.c_str()},
    {"OtherRecordLength", [] { return files_of(description("A.DAT", 6, false, 'M')); }, false,
     "module FIRST: A.DAT: the record file holds records of 6 bytes, not 4"},
    {"OtherKeys", [] { return files_of(description("A.DAT", 4, true, 'M')); }, false,
     "module FIRST: A.DAT: the record file's keys are not those FIRST.MDF declares; create the data folder"},
    {"SecondModuleOwnFileAndKey",
     [] {
         auto files = files_of(kFirst);
         const std::string second = description("B.DAT", 2, false, 'N');
         for (auto &file : files_of(second)) files.push_back(file);
         files.push_back({"SECOND.MDF", second});
         return files;
     },
     true, nullptr},
    {"SecondModuleSameFile",
     [] {
         auto files = files_of(kFirst);
         files.push_back({"SECOND.MDF", description("A.DAT", 4, false, 'N')});
         return files;
     },
     true, "module SECOND: SECOND.MDF: files: expected record files of its own (FIRST.MDF declares A.DAT too)"},
    {"SecondModuleSameMenuKey",
     [] {
         auto files = files_of(kFirst);
         const std::string second = description("B.DAT", 2, false, 'm');
         for (auto &file : files_of(second)) files.push_back(file);
         files.push_back({"SECOND.MDF", second});
         return files;
     },
     true, "module SECOND: SECOND.MDF:4: menu.key: expected a key no other module uses (FIRST has M)"},
};

class DeclaredFiles : public ::testing::TestWithParam<StartCase> {};

TEST_P(DeclaredFiles, AreCheckedBeforeTheInitRoutineRuns) {
    const StartCase &c = GetParam();
    TestHostOptions options;
    options.modules = {{"FIRST", first_init}};
    if (c.second_module) options.modules.push_back({"SECOND", second_init});
    options.files = c.files();
    const std::string first = c.first_description ? c.first_description : kFirst;
    options.files.push_back({"FIRST.MDF", first});
    const ModuleDescription declared = parse_module_description_text(first, "FIRST.MDF");
    bool all_there = true;
    for (const RecordFileLayout &layout : declared.files) {
        bool there = false;
        for (const auto &file : options.files) there = there || file.first == layout.name;
        all_there = all_there && there;
    }
    inits = 0;
    if (c.refusal == nullptr) {
        testing::internal::CaptureStderr();
        std::optional<TestHost> host;
        try {
            host.emplace(std::move(options));
        } catch (...) {
            testing::internal::GetCapturedStderr();
            throw;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(module_count(), c.second_module ? 2 : 1);
        EXPECT_EQ(inits, module_count());
        // Every declared file is there now: the ones the folder held, or,
        // for a module new to it, made empty with their views (and said so).
        std::string made;
        for (const RecordFileLayout &layout : declared.files) {
            made += (made.empty() ? "" : ", ") + layout.name;
            const std::filesystem::path file = host->data_folder() / layout.name;
            ASSERT_TRUE(std::filesystem::is_regular_file(file)) << layout.name;
            EXPECT_EQ(sqlite_test::rows(file, "SELECT count(*) FROM records"),
                      (std::vector<std::string>{"count(*)", "0"}));
            EXPECT_EQ(sqlite_test::rows(file, "SELECT count(*) FROM sqlite_schema WHERE type = 'view' AND name = '" +
                                                  layout.view + "'"),
                      (std::vector<std::string>{"count(*)", "1"}))
                << layout.name;
        }
        const std::string said =
            "FIRST.MDF: the module is new to the data folder: created its record files " + made + " (empty)";
        EXPECT_EQ(log.find(said) != std::string::npos, !all_there) << log;
        return;
    }
    try {
        TestHost host(std::move(options));
        FAIL() << "started";
    } catch (const HostError &error) {
        EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
    // The module that declared the fault never ran.
    EXPECT_EQ(inits, c.second_module ? 1 : 0);
}

// A module taken out of the configuration: its description and record files
// stay in the folder as they were, byte for byte.
TEST(DeclaredFiles, TheFilesOfAModuleNoLongerConfiguredAreLeftAsTheyAre) {
    TestHostOptions options;
    options.modules = {{"FIRST", first_init}};
    options.files = files_of(kFirst);
    options.files.push_back({"FIRST.MDF", kFirst});
    const std::string second = description("B.DAT", 2, false, 'N');
    auto left = files_of(second);
    left.push_back({"SECOND.MDF", second});
    for (auto &file : left) options.files.push_back(file);
    const auto bytes = [](const std::filesystem::path &file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    TestHost host(std::move(options));
    EXPECT_EQ(module_count(), 1);
    host.log_on(1);
    host.advance(60);
    for (const auto &[name, content] : left) EXPECT_EQ(bytes(host.data_folder() / name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(Starts, DeclaredFiles, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bbshost
