// record_test_support.h - a temporary data folder with the host database and
// the known record files, and the record layouts the tests write.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "bbs/host_session.h"
#include "bbshost/core/temp_folder.h"
#include "tests/support/rate_record.h"
#include "tests/support/shipped_layouts.h"

namespace records_test {

// The module's record layouts, byte for byte.
using record_layouts::Rate;

struct Surcharge {
    char class_name[16];
    int16_t surcharge;
    int16_t group_mask;
};
static_assert(sizeof(Surcharge) == 20 && offsetof(Surcharge, surcharge) == 16);

inline Rate rate_entry(int16_t group, int16_t day, std::string_view time, int16_t rate) {
    Rate r;
    std::memset(&r, 0, sizeof r);
    r.group = group;
    r.day = day;
    std::memcpy(r.time, time.data(), std::min(time.size(), sizeof r.time));
    r.rate = rate;
    return r;
}

// "group/day/time/rate", e.g. "1/3/12:00/300".
inline std::string show(const Rate &r) {
    return std::to_string(r.group) + "/" + std::to_string(r.day) + "/" +
           std::string(r.time, strnlen(r.time, sizeof r.time)) + "/" + std::to_string(r.rate);
}

// A fresh data folder holding host.db and every known record file, empty; the
// database is the active one. Each test has a host context of its own: no
// failures, the trace off.
class RecordFolder : public ::testing::Test {
protected:
    // Every service used here keeps its state in this context.
    bbshost::ScopedHostContext context_;
    bbshost::TempFolder temp_{"records"};

    void SetUp() override {
        folder_ = temp_.path();
        bbshost::set_data_folder(folder_);
        for (const auto &f : shipped::record_files())
            bbshost::create_known_file(folder_, f);
        open_database();
    }

    void TearDown() override { close_database(); }

    void open_database() {
        db_ = std::make_unique<bbshost::Database>(folder_);
        bbshost::set_active_database(db_.get());
    }

    void close_database() {
        bbshost::close_all_record_files();
        bbshost::set_active_database(nullptr);
        db_.reset();
    }

    // Opens a known file through the module's binding; fails the test when
    // the host recorded a failure.
    RECORD_FILE open_known(std::string_view name) {
        const auto *definition = &shipped::definition(name);
        RECORD_FILE f = open_record_file(std::string(name).c_str(),
                                         static_cast<int16_t>(definition->record_length));
        EXPECT_TRUE(bbshost::host_failures().empty())
            << (bbshost::host_failures().empty() ? "" : bbshost::host_failures().front());
        return f;
    }

    static int64_t count(RECORD_FILE f) { return bbshost::record_file_of(f)->count(); }

    std::filesystem::path folder_;
    std::unique_ptr<bbshost::Database> db_;
};

// Another connection to one file of the folder, as another process holds it.
class Other {
public:
    explicit Other(const std::filesystem::path &path) {
        EXPECT_EQ(sqlite3_open(path.string().c_str(), &db_), SQLITE_OK);
    }
    ~Other() { sqlite3_close(db_); }
    Other(const Other &) = delete;
    Other &operator=(const Other &) = delete;
    int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // True when some connection holds the file's write (reserved) lock.
    bool write_locked() {
        sqlite3_file *file = nullptr;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file);
        int reserved = 0;
        file->pMethods->xCheckReservedLock(file, &reserved);
        return reserved != 0;
    }

private:
    sqlite3 *db_ = nullptr;
};

}  // namespace records_test
