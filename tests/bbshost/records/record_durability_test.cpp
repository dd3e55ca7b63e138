// record_durability_test.cpp - routine transactions over several files: a
// routine killed in the middle leaves none of its changes, a committed one
// survives reopening, one left by an exception is rolled back.
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "record_test_support.h"

namespace records_test {
namespace {

class Durability : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        db_->execute("CREATE TABLE ledger(amount INTEGER)", "host.db");
        db_->execute("INSERT INTO ledger VALUES(1)", "host.db");
        open_files();
        select_record_file(rates_);
        for (int day = 0; day < 3; ++day) {
            const Rate r = rate_entry(1, static_cast<int16_t>(day), "08:00", 5);
            insert_record(&r);
        }
        select_record_file(surcharges_);
        Surcharge s{};
        std::strcpy(s.class_name, "GUEST");
        insert_record(&s);
        ASSERT_TRUE(bbshost::host_failures().empty());
    }

    void open_files() {
        rates_ = open_known(shipped::RATE_FILE);
        surcharges_ = open_known(shipped::SURCHARGE_FILE);
    }

    // The routine of a rate form save, and more: replaces schedule 5 by
    // schedule 7 with MANY entries, empties the surcharges and adds a ledger
    // row, all in the routine's scope.
    void save_routine(int many) {
        select_record_file(rates_);
        const int16_t five = 5;
        while (get_record(nullptr, &five, 3, GET_EQUAL)) delete_record();
        for (int i = 0; i < many; ++i) {
            const Rate r = rate_entry(static_cast<int16_t>(1 + i % 16), static_cast<int16_t>(i % 7),
                                      "09:00", 7);
            insert_record(&r);
        }
        select_record_file(surcharges_);
        const char empty[16] = {};
        while (get_record(nullptr, empty, 0, GET_GREATER_OR_EQUAL)) delete_record();
        db_->will_write();
        db_->execute("INSERT INTO ledger VALUES(2)", "host.db");
    }

    // "rates of the rate file / surcharge records / ledger rows".
    std::string contents() {
        std::string rates;
        select_record_file(rates_);
        const int16_t low = -32768;
        Rate r{};
        for (bool found = get_record(&r, &low, 3, GET_GREATER_OR_EQUAL); found;
             found = get_record(&r, &r.rate, 3, GET_GREATER))
            rates += (rates.empty() ? "" : ",") + std::to_string(r.rate) + "x" +
                     std::to_string(count_of_rate(r.rate));
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db_->handle(), "SELECT count(*) FROM ledger", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const int ledger = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        return rates + " / " + std::to_string(count(surcharges_)) + " / " + std::to_string(ledger);
    }

    int count_of_rate(int16_t rate) {
        int n = 0;
        Rate r{};
        if (!get_record(&r, &rate, 3, GET_EQUAL)) return 0;
        do {
            get_record_at(&r, record_position(), 3);
            if (r.rate == rate) ++n;
        } while (query_record(QUERY_NEXT));
        get_record(&r, &rate, 3, GET_EQUAL);  // back where the caller was
        return n;
    }

    void reopen() {
        close_database();
        open_database();
        open_files();
    }

    RECORD_FILE rates_ = nullptr, surcharges_ = nullptr;
};

TEST_F(Durability, RoutineKilledInTheMiddleLeavesNoneOfItsChanges) {
    const std::string before = contents();
    ASSERT_EQ(before, "5x3 / 1 / 1");
    close_database();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A host that dies inside a routine. A tiny page cache makes SQLite
        // write changed pages into the files before any commit, so that only
        // the journals can undo them.
        open_database();
        open_files();
        db_->execute("PRAGMA main.cache_size=2", "host.db");
        for (const char *schema : {"rf1", "rf2"})
            db_->execute(std::string("PRAGMA ") + schema + ".cache_size=2", "host.db");
        bbshost::RoutineTransaction routine(*db_);
        save_routine(3000);
        _exit(bbshost::host_failures().empty() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "VELKOATE.DAT-journal"));

    open_database();
    open_files();
    EXPECT_EQ(contents(), before);
    EXPECT_TRUE(bbshost::host_failures().empty());
}

TEST_F(Durability, CommittedRoutineSurvivesReopening) {
    {
        bbshost::RoutineTransaction routine(*db_);
        save_routine(112);
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "VELKOATE.DAT-journal"));
    reopen();
    EXPECT_EQ(contents(), "7x112 / 0 / 2");
    EXPECT_TRUE(bbshost::host_failures().empty());
}

TEST_F(Durability, RoutineLeftByAnExceptionIsRolledBack) {
    const std::string before = contents();
    try {
        bbshost::RoutineTransaction routine(*db_);
        save_routine(20);
        throw std::runtime_error("routine failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(contents(), before);
    reopen();
    EXPECT_EQ(contents(), before);
}

TEST_F(Durability, NoFileOpensOnceTheRoutineHasWritten) {
    bbshost::RoutineTransaction routine(*db_);
    select_record_file(rates_);
    const Rate r = rate_entry(1, 1, "10:00", 9);
    insert_record(&r);
    open_record_file("VELKOCLS.DAT", 34);
    ASSERT_EQ(bbshost::host_failures().size(), 1u);
    EXPECT_NE(bbshost::host_failures().front().find("VELKOCLS.DAT"), std::string::npos);
}

}  // namespace
}  // namespace records_test
