// record_cursor_test.cpp - walks that begin with a lookup inside a routine,
// where the lookup's statement is left open and the steps after it step it
// on: they must visit what the same walk outside a routine visits (one
// statement a step), for every lookup operation; a lookup that finds nothing
// must leave the walk where it stood; and however the routine ends - read
// only, committed, rolled back, committed on the commit thread - no open
// statement may keep the file's lock, so another process can write it at
// once.
#include <cstring>
#include <string>
#include <vector>

#include "record_test_support.h"

namespace records_test {
namespace {

class LookupCursor : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        file_ = open_known(shipped::RATE_FILE);
        select_record_file(file_);
        // Rates 5, 7 and 9 with 30 entries each, stored interleaved, so a
        // rate's entries lie apart and the walk crosses from one to the next.
        bbshost::RoutineTransaction routine(*db_);
        for (int i = 0; i < 30; ++i)
            for (int16_t rate : {5, 7, 9}) {
                char time[6];
                std::snprintf(time, sizeof time, "00:%02d", i);
                const Rate r = rate_entry(static_cast<int16_t>(1 + i % 16), 0, time, rate);
                ASSERT_EQ(insert_record(&r), 1);
            }
    }
    // The lookup of RATE on key 3 with OPERATION, then STEPS steps: the
    // records visited, the lookup's first; empty when it found nothing.
    static std::vector<std::string> walk(int16_t operation, int16_t rate, int steps) {
        std::vector<std::string> out;
        Rate r;
        if (!get_record(&r, &rate, 3, operation)) return out;
        out.push_back(show(r));
        for (int i = 0; i < steps && query_record(QUERY_NEXT); ++i) {
            std::memset(&r, 0, sizeof r);
            EXPECT_EQ(get_record_at(&r, record_position(), 3), 1);
            out.push_back(show(r));
        }
        return out;
    }
    RECORD_FILE file_ = nullptr;
};

TEST_F(LookupCursor, AWalkFromEachLookupVisitsWhatSingleStepsVisit) {
    struct Case {
        const char *name;
        int16_t operation;
        int16_t rate;
        size_t visited;  // lookup included, to the end of the key
    };
    const Case cases[] = {
        {"equal", GET_EQUAL, 7, 60},
        {"greater", GET_GREATER, 5, 60},
        {"greater or equal, between rates", GET_GREATER_OR_EQUAL, 6, 60},
        {"less or equal, between rates", GET_LESS_OR_EQUAL, 8, 60},
        {"less or equal, the last rate", GET_LESS_OR_EQUAL, 9, 30},
        {"equal, missing", GET_EQUAL, 8, 0},
        {"greater, past the end", GET_GREATER, 9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> plain = walk(c.operation, c.rate, 200);  // outside a routine
        ASSERT_EQ(plain.size(), c.visited);
        for (bool writing : {false, true}) {
            SCOPED_TRACE(writing ? "in a writing routine" : "in a reading routine");
            bbshost::RoutineTransaction routine(*db_);
            if (writing) db_->will_write();
            EXPECT_EQ(walk(c.operation, c.rate, 200), plain);
            // Begun again half-way, and at the end the step keeps answering 0.
            const std::vector<std::string> part = walk(c.operation, c.rate, 3);
            EXPECT_EQ(part, std::vector<std::string>(plain.begin(),
                                                     plain.begin() + std::min<size_t>(4, plain.size())));
            EXPECT_EQ(walk(c.operation, c.rate, 200), plain);
            EXPECT_EQ(query_record(QUERY_NEXT), 0);
            EXPECT_EQ(query_record(QUERY_NEXT), 0);
        }
    }
}

TEST_F(LookupCursor, ALookupThatFindsNothingLeavesTheWalkWhereItStood) {
    const std::vector<std::string> plain = walk(GET_EQUAL, 7, 200);
    ASSERT_EQ(plain.size(), 60u);
    struct Miss {
        const char *name;
        int16_t operation;
        int16_t rate;
    };
    for (const Miss &miss : {Miss{"equal", GET_EQUAL, 8}, Miss{"greater", GET_GREATER, 9},
                             Miss{"less or equal", GET_LESS_OR_EQUAL, 1}}) {
        SCOPED_TRACE(miss.name);
        bbshost::RoutineTransaction routine(*db_);
        ASSERT_EQ(walk(GET_EQUAL, 7, 3).size(), 4u);
        const int32_t at = record_position();
        Rate r;
        ASSERT_EQ(get_record(&r, &miss.rate, 3, miss.operation), 0);
        EXPECT_EQ(record_position(), at);
        // The walk goes on after the fourth record of rate 7.
        std::vector<std::string> rest;
        while (query_record(QUERY_NEXT)) {
            ASSERT_EQ(get_record_at(&r, record_position(), 3), 1);
            rest.push_back(show(r));
        }
        EXPECT_EQ(rest, std::vector<std::string>(plain.begin() + 4, plain.end()));
    }
}

TEST_F(LookupCursor, NoRoutineEndLeavesTheFileLockedForAnotherProcess) {
    const std::filesystem::path path = folder_ / std::string(shipped::RATE_FILE);
    enum class End { read_only, committed, rolled_back, committed_on_the_commit_thread };
    int64_t expected = 90;  // the records on file after each case
    for (End end : {End::read_only, End::committed, End::rolled_back,
                    End::committed_on_the_commit_thread}) {
        SCOPED_TRACE(static_cast<int>(end));
        const Rate added = rate_entry(16, 6, "23:59", 9);
        if (end == End::committed_on_the_commit_thread) {
            // A connection of its own, for the commit thread.
            bbshost::Database db(folder_, bbshost::Database::Create::Never,
                                 bbshost::Database::Threads::owner_and_committer);
            bbshost::RecordFile file(db, path, 12);
            db.start_background_commits([] {});
            ASSERT_TRUE(db.try_begin_routine());
            ASSERT_TRUE(file.insert(&added));
            const int16_t seven = 7;
            ASSERT_TRUE(file.get(nullptr, &seven, 3, bbshost::GetOperation::Equal));
            ASSERT_TRUE(file.next());  // the lookup's statement stands open on a row
            bool ended = false;
            db.end_routine_then([&](const bbshost::Database::RoutineEnd &e) { ended = e.saved(); });
            db.settle();
            EXPECT_TRUE(ended);
            db.stop_background_commits();
            Other other(path);
            EXPECT_EQ(other.exec("DELETE FROM records WHERE position = (SELECT max(position) FROM records)"),
                      SQLITE_OK)
                << "the file is still locked after the routine's commit";
            continue;  // one added, one removed
        }
        {
            bbshost::RoutineTransaction routine(*db_);
            if (end != End::read_only) {
                ASSERT_EQ(insert_record(&added), 1);
            }
            ASSERT_EQ(walk(GET_EQUAL, 7, 1).size(), 2u);  // the lookup's statement stands open
            if (end == End::rolled_back) {
                db_->fail_routine();
                EXPECT_THROW(routine.commit(), bbshost::RecordError);
            }
        }
        // Another process writes at once (it does not wait for locks).
        Other other(path);
        EXPECT_EQ(other.exec("DELETE FROM records WHERE position = (SELECT min(position) FROM records)"),
                  SQLITE_OK)
            << "the file is still locked after the routine";
        if (end != End::committed) --expected;  // a committed routine added one
    }
    // Every removal of the other process and every commit are on file.
    EXPECT_EQ(count(file_), expected);
}

}  // namespace
}  // namespace records_test
