// record_read_ahead_test.cpp - walks inside a routine's transaction, where
// the steps are served from records read ahead: they must visit exactly what
// a walk of single lookups visits, also when the routine writes the file in
// the middle of the walk (through the walking handle or another one), and
// after the transaction ends and another connection changes the file; and a
// deletion loop's lookups, answered from the same records.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "record_test_support.h"

namespace records_test {
namespace {

class ReadAhead : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        file_ = open_known(shipped::RATE_FILE);
        select_record_file(file_);
    }
    // Rate RATE's COUNT entries: group 1 + i % 16, day i % 7, time "00:00"
    // + i minutes; stored in that order.
    void store(int16_t rate, int count) {
        bbshost::RoutineTransaction routine(*db_);
        for (int i = 0; i < count; ++i) {
            char time[6];
            std::snprintf(time, sizeof time, "%02d:%02d", (i / 60) % 24, i % 60);
            const Rate r = rate_entry(static_cast<int16_t>(1 + i % 16), static_cast<int16_t>(i % 7),
                                      time, rate);
            ASSERT_EQ(insert_record(&r), 1);
        }
    }
    // STEPS steps from the first entry of RATE on key 3 (fewer at the end of
    // the key): the records visited, lookup included.
    static std::vector<std::string> walk(int16_t rate, int steps) {
        std::vector<std::string> out;
        Rate r;
        if (!get_record(&r, &rate, 3, GET_EQUAL)) return out;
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

TEST_F(ReadAhead, AWalkInsideATransactionVisitsWhatSingleStepsVisit) {
    store(7, 700);
    store(8, 300);
    store(6, 5);
    const std::vector<std::string> plain = walk(7, 2000);  // outside: one lookup a step
    ASSERT_EQ(plain.size(), 1000u);
    bbshost::RoutineTransaction routine(*db_);
    db_->will_write();
    EXPECT_EQ(walk(7, 2000), plain);
    EXPECT_EQ(walk(7, 3), std::vector<std::string>(plain.begin(), plain.begin() + 4));
    // A walk left half-way and begun again, and one after a lookup elsewhere.
    EXPECT_EQ(walk(7, 2000), plain);
    EXPECT_EQ(walk(6, 2000).size(), 1005u);
    // At the end of the key the step keeps answering 0.
    EXPECT_EQ(query_record(QUERY_NEXT), 0);
    EXPECT_EQ(query_record(QUERY_NEXT), 0);
}

TEST_F(ReadAhead, WritesInTheMiddleOfAWalkAreSeenByItsNextStep) {
    store(7, 100);
    store(8, 3);
    enum class Change { insert_here, insert_elsewhere, remove_ahead_by_another_handle };
    for (Change change : {Change::insert_here, Change::insert_elsewhere,
                          Change::remove_ahead_by_another_handle}) {
        SCOPED_TRACE(static_cast<int>(change));
        // A second handle on the same file, opened before the transaction
        // (a file is opened outside one).
        RECORD_FILE other = open_known(shipped::RATE_FILE);
        select_record_file(file_);
        bbshost::RoutineTransaction routine(*db_);
        db_->will_write();
        int16_t rate = 7;
        Rate r;
        ASSERT_EQ(get_record(&r, &rate, 3, GET_EQUAL), 1);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(query_record(QUERY_NEXT), 1);  // well into a read ahead
        ASSERT_EQ(get_record_at(&r, record_position(), 3), 1);
        const std::string at = show(r);
        std::vector<std::string> expected_next;
        if (change == Change::insert_here) {
            // The new record is current and the walk goes on after it: the
            // records after it on key 3 are rate 8's.
            const Rate added = rate_entry(9, 0, "09:09", 7);
            ASSERT_EQ(insert_record(&added), 1);
            ASSERT_EQ(query_record(QUERY_NEXT), 1);
            ASSERT_EQ(get_record_at(&r, record_position(), 3), 1);
            EXPECT_EQ(r.rate, 8) << show(r);
        } else {
            // Another handle on the same file writes; the walk's next step
            // sees the file as it is now.
            select_record_file(other);
            if (change == Change::insert_elsewhere) {
                const Rate added = rate_entry(9, 0, "09:09", 7);
                ASSERT_EQ(insert_record(&added), 1);
            } else {
                // Remove every rate-7 entry after the walk's position.
                int16_t seven = 7;
                ASSERT_EQ(get_record(nullptr, &seven, 3, GET_EQUAL), 1);
                for (int i = 0; i < 20; ++i) ASSERT_EQ(query_record(QUERY_NEXT), 1);
                while (query_record(QUERY_NEXT)) {
                    Rate next;
                    ASSERT_EQ(get_record_at(&next, record_position(), 3), 1);
                    if (next.rate != 7) break;
                    ASSERT_EQ(delete_record(), 1);
                }
            }
            select_record_file(file_);
            std::vector<std::string> rest;
            while (query_record(QUERY_NEXT)) {
                ASSERT_EQ(get_record_at(&r, record_position(), 3), 1);
                rest.push_back(show(r));
            }
            if (change == Change::insert_elsewhere) {
                ASSERT_EQ(rest.size(), 79u + 1u + 3u);  // 79 left of rate 7, the new one, rate 8
                EXPECT_EQ(rest[79], "9/0/09:09/7");
            } else {
                ASSERT_EQ(rest.size(), 3u) << "only rate 8 is left after the position";
                EXPECT_EQ(rest[0].substr(rest[0].size() - 2), "/8");
            }
        }
        EXPECT_FALSE(at.empty());
        db_->fail_routine();  // leave the file as it was for the next case:
        EXPECT_THROW(routine.commit(), bbshost::RecordError);  // rolled back, not saved
        close_record_file(other);
        select_record_file(file_);
    }
    EXPECT_EQ(count(file_), 103);
}

// A deletion loop: the lookup after each removal is served from the records
// read ahead. Its answers must be those of a plain lookup - also in a routine
// after one whose removals were rolled back, which brings back a record
// before the one the walk stands on.
TEST_F(ReadAhead, TheLookupAfterARemovalFindsTheFirstRecordLeft) {
    store(7, 40);
    store(8, 3);
    const std::vector<std::string> all = walk(7, 39);  // rate 7's forty entries, in key order
    ASSERT_EQ(all.size(), 40u);
    const int16_t rate = 7;
    Rate r;
    {
        ASSERT_TRUE(db_->try_begin_routine());
        ASSERT_EQ(get_record(&r, &rate, 3, GET_EQUAL), 1);
        ASSERT_EQ(delete_record(), 1);
        ASSERT_EQ(get_record(&r, &rate, 3, GET_EQUAL), 1);
        EXPECT_EQ(show(r), all[1]);
        EXPECT_FALSE(db_->end_routine(false).saved());
    }
    // The first record is back; the second is still the current one.
    {
        ASSERT_TRUE(db_->try_begin_routine());
        ASSERT_EQ(delete_record(), 1);
        ASSERT_EQ(get_record(&r, &rate, 3, GET_EQUAL), 1);
        EXPECT_EQ(show(r), all[0]);
        // The loop to its end, each answer the first record left.
        std::vector<std::string> removed{all[1]};
        do {
            removed.push_back(show(r));
            ASSERT_EQ(delete_record(), 1);
            std::memset(&r, 0, sizeof r);
        } while (get_record(&r, &rate, 3, GET_EQUAL) == 1);
        std::vector<std::string> expected{all[1], all[0]};
        expected.insert(expected.end(), all.begin() + 2, all.end());
        EXPECT_EQ(removed, expected);
        EXPECT_TRUE(db_->end_routine(true).saved());
    }
    EXPECT_EQ(walk(8, 100).size(), 3u);
    EXPECT_EQ(count(file_), 3);
}

TEST_F(ReadAhead, AWalkAfterTheTransactionSeesAnotherConnectionsChange) {
    store(7, 50);
    int32_t second = 0;
    {
        // One step: the records after the second are read ahead.
        bbshost::RoutineTransaction routine(*db_);
        db_->will_write();
        int16_t seven = 7;
        ASSERT_EQ(get_record(nullptr, &seven, 3, GET_EQUAL), 1);
        ASSERT_EQ(query_record(QUERY_NEXT), 1);
        second = record_position();
    }
    {
        // Another connection (another process) removes every entry after
        // the second.
        bbshost::Database other(folder_, bbshost::Database::Create::Never);
        bbshost::RecordFile file(other, folder_ / std::string(shipped::RATE_FILE), 12);
        bbshost::RoutineTransaction routine(other);
        ASSERT_TRUE(file.get_at(nullptr, second, 3));
        while (file.next()) ASSERT_TRUE(file.remove());
        routine.commit();
        ASSERT_EQ(file.count(), 2);
    }
    // The walk goes on from the second entry in a new transaction: there is
    // nothing after it now.
    bbshost::RoutineTransaction routine(*db_);
    db_->will_write();
    Rate r;
    ASSERT_EQ(get_record_at(&r, second, 3), 1);
    EXPECT_EQ(query_record(QUERY_NEXT), 0);
}

}  // namespace
}  // namespace records_test
