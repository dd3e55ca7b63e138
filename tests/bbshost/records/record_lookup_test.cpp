// record_lookup_test.cpp - the lookups, walks and deletions the module makes,
// as tables of key x operation x value -> the records visited, on a real
// rate file and class-surcharge file.
#include <cstring>

#include "record_test_support.h"
#include "bbs/host_session.h"

namespace records_test {
namespace {

// Insertion order matters: equal keys keep it.
const Rate SCHEDULES[] = {
    rate_entry(1, 1, "08:00", 5),   rate_entry(1, 3, "12:00", 300),
    rate_entry(2, 0, "06:00", 5),   rate_entry(2, 0, "06:00", 300),
    rate_entry(1, 1, "08:00", 0),   rate_entry(16, 6, "23:59", 32500),
    rate_entry(3, 2, "10:00", 5),
};

// Fixture with an empty rate file opened and selected. The record calls take no file handle, so
// the selection made in SetUp decides which file each of them works on.
class RateFile : public RecordFolder {
protected:
    void SetUp() override {
        RecordFolder::SetUp();
        file_ = open_known(shipped::RATE_FILE);
        select_record_file(file_);
    }
    // Stores the entries in list order, which is the order equal keys are later visited in. A
    // failed ASSERT in here ends only this helper, not the test that called it.
    void insert_all(std::initializer_list<Rate> entries) {
        for (const Rate &r : entries) ASSERT_EQ(insert_record(&r), 1) << show(r);
    }

    // The module's walk: get_record, then query_record 56, record_position
    // and get_record_at on the same key until the step reports nothing. The
    // records visited, blank-separated, or "(none)".
    static std::string walk(const void *key, int16_t key_number, int16_t operation) {
        // Junk in the buffer makes a lookup that reports success without filling it show up as -7
        // values in the result.
        Rate r = rate_entry(-7, -7, "junk", -7);
        if (!get_record(&r, key, key_number, operation)) return "(none)";
        std::string out = show(r);
        // query_record only moves the position; the record itself is fetched by get_record_at.
        // That call gets the same key number, because it also sets the key on which the next step
        // moves.
        while (query_record(QUERY_NEXT)) {
            // Cleared before each read, so that a read that fills nothing cannot pass for a repeat
            // of the previous record.
            std::memset(&r, 0, sizeof r);
            EXPECT_EQ(get_record_at(&r, record_position(), key_number), 1);
            out += " " + show(r);
        }
        return out;
    }

    RECORD_FILE file_ = nullptr;
};

// One lookup and the whole walk that follows it. A visit is written channel/day/time/rate, so
// duplicates on key 5 can be told apart by their rate.
struct LookupCase {
    const char *what;
    int16_t key_number;
    int16_t operation;
    Rate value;  // key 5: the first 10 bytes; key 3: the rate field
    const char *visits;
};

// The walk goes upward whatever the lookup was. For 2/0/05:59 with less-or-equal, the greatest key
// not above it is 1/3/12:00, so the walk starts there and goes on through 2/0/06:00, 3/2/10:00 and
// 16/6/23:59. Within equal keys the first stored comes first: 1/1/08:00 gives rate 5 before rate
// 0, as in SCHEDULES.
const LookupCase SCHEDULE_CASES[] = {
    {"equal finds the first duplicate and the walk runs to the end of the key", 5, GET_EQUAL,
     rate_entry(1, 1, "08:00", 0),
     "1/1/08:00/5 1/1/08:00/0 1/3/12:00/300 2/0/06:00/5 2/0/06:00/300 3/2/10:00/5 16/6/23:59/32500"},
    {"equal with no such key", 5, GET_EQUAL, rate_entry(2, 0, "06:01", 0), "(none)"},
    {"less-or-equal takes the first stored of the duplicates, as equal does", 5,
     GET_LESS_OR_EQUAL, rate_entry(1, 1, "08:00", 0),
     "1/1/08:00/5 1/1/08:00/0 1/3/12:00/300 2/0/06:00/5 2/0/06:00/300 3/2/10:00/5 16/6/23:59/32500"},
    {"less-or-equal above duplicates takes the first stored of them", 5, GET_LESS_OR_EQUAL,
     rate_entry(1, 1, "09:00", 0),
     "1/1/08:00/5 1/1/08:00/0 1/3/12:00/300 2/0/06:00/5 2/0/06:00/300 3/2/10:00/5 16/6/23:59/32500"},
    {"less-or-equal falls into the lower channel group", 5, GET_LESS_OR_EQUAL,
     rate_entry(2, 0, "05:59", 0),
     "1/3/12:00/300 2/0/06:00/5 2/0/06:00/300 3/2/10:00/5 16/6/23:59/32500"},
    {"less-or-equal before the first key", 5, GET_LESS_OR_EQUAL, rate_entry(1, 1, "07:59", 0),
     "(none)"},
    {"greater skips every duplicate", 5, GET_GREATER, rate_entry(1, 1, "08:00", 0),
     "1/3/12:00/300 2/0/06:00/5 2/0/06:00/300 3/2/10:00/5 16/6/23:59/32500"},
    {"greater-or-equal at the last key", 5, GET_GREATER_OR_EQUAL, rate_entry(16, 6, "23:59", 0),
     "16/6/23:59/32500"},
    {"greater than the last key", 5, GET_GREATER, rate_entry(16, 6, "23:59", 0), "(none)"},
    {"equal on a rate walks its schedule, then the higher rates", 3, GET_EQUAL,
     rate_entry(0, 0, "", 300), "1/3/12:00/300 2/0/06:00/300 16/6/23:59/32500"},
    {"greater-or-equal from rate 0", 3, GET_GREATER_OR_EQUAL, rate_entry(0, 0, "", 0),
     "1/1/08:00/0 1/1/08:00/5 2/0/06:00/5 3/2/10:00/5 1/3/12:00/300 2/0/06:00/300 "
     "16/6/23:59/32500"},
    {"greater from a rate goes to the next distinct rate", 3, GET_GREATER,
     rate_entry(0, 0, "", 5), "1/3/12:00/300 2/0/06:00/300 16/6/23:59/32500"},
    {"less-or-equal between rates takes the first stored of the lower one", 3, GET_LESS_OR_EQUAL,
     rate_entry(0, 0, "", 299),
     "1/1/08:00/5 2/0/06:00/5 3/2/10:00/5 1/3/12:00/300 2/0/06:00/300 16/6/23:59/32500"},
    {"less-or-equal below every rate", 3, GET_LESS_OR_EQUAL, rate_entry(0, 0, "", -1), "(none)"},
};

// The cases share one filled file, and none of them writes, so their order in the table does not
// matter.
TEST_F(RateFile, LookupsAndWalks) {
    for (const Rate &r : SCHEDULES) ASSERT_EQ(insert_record(&r), 1);
    for (const auto &c : SCHEDULE_CASES) {
        SCOPED_TRACE(c.what);
        // A key value is passed as bare bytes. Key 3 reads just the rate, so it needs the address
        // of that field; key 5 reads channel, day and time from the start of the entry.
        const void *key = c.key_number == 3 ? static_cast<const void *>(&c.value.rate) : &c.value;
        EXPECT_EQ(walk(key, c.key_number, c.operation), c.visits);
        // A walk ends past the last record, and stepping on stays there.
        EXPECT_EQ(query_record(QUERY_NEXT), 0);
    }
}

// Raw bytes would give another order: on a little-endian machine 1 is 01 00 and -32768 is 00 80,
// so -32768 would come between 0 and 1, and -1, as FF FF, after 32767. The entries are stored out
// of order, so that storage order cannot give the expected result by chance.
TEST_F(RateFile, IntegersOrderAsSignedNumbers) {
    insert_all({rate_entry(32767, 0, "", 32767), rate_entry(0, 0, "", 0),
                rate_entry(-1, 0, "", -1), rate_entry(-32768, 0, "", -32768),
                rate_entry(1, 0, "", 1)});
    // The day is -32768 too: key 5 compares channel, then day, and this value must not lie above
    // the entry -32768/0.
    const Rate low = rate_entry(-32768, -32768, "", -32768);
    EXPECT_EQ(walk(&low.rate, 3, GET_GREATER_OR_EQUAL),
              "-32768/0//-32768 -1/0//-1 0/0//0 1/0//1 32767/0//32767");
    EXPECT_EQ(walk(&low, 5, GET_GREATER_OR_EQUAL),
              "-32768/0//-32768 -1/0//-1 0/0//0 1/0//1 32767/0//32767");
    const Rate minus_one = rate_entry(0, 0, "", -1);
    EXPECT_EQ(walk(&minus_one.rate, 3, GET_GREATER), "0/0//0 1/0//1 32767/0//32767");
}

TEST_F(RateFile, TimesOrderByteByByteOverTheWholeWidth) {
    // "08:0" with a stray byte after its terminator sorts between "08:0" and
    // "08:00"; a byte of 0x80 or more sorts after every ASCII byte.
    Rate stray = rate_entry(1, 1, "08:0", 1);
    // The bytes are now 08:0, a zero and 1. The fifth byte, zero, puts the key before "08:00", and
    // the sixth puts it after the plain "08:0". Printed as text both look like 08:0, so only the
    // rates 0 and 1 tell them apart below.
    stray.time[5] = 1;
    insert_all({rate_entry(1, 1, "\x80", 4), rate_entry(1, 1, "08:00", 2), stray,
                rate_entry(1, 1, "08:0", 0), rate_entry(1, 1, "23:59", 3)});
    const Rate from = rate_entry(1, 1, "", 0);
    EXPECT_EQ(walk(&from, 5, GET_GREATER_OR_EQUAL),
              "1/1/08:0/0 1/1/08:0/1 1/1/08:00/2 1/1/23:59/3 1/1/\x80/4");
    // The equal lookup compares all six bytes: the stray byte makes another key.
    EXPECT_EQ(walk(&stray, 5, GET_EQUAL), "1/1/08:0/1 1/1/08:00/2 1/1/23:59/3 1/1/\x80/4");
}

// The module passes one buffer as both key and destination. The lookup must be finished with the
// key bytes before it copies the found record over them.
TEST_F(RateFile, KeyInsideTheBufferIsReadBeforeTheBufferIsWritten) {
    for (const Rate &r : SCHEDULES) ASSERT_EQ(insert_record(&r), 1);
    // The key is the buffer's own rate field: the record found overwrites it.
    Rate buffer = rate_entry(0, 0, "", 5);
    ASSERT_EQ(get_record(&buffer, &buffer.rate, 3, GET_GREATER), 1);
    EXPECT_EQ(show(buffer), "1/3/12:00/300");
    // The key is the whole start of the buffer (the start-up lookup).
    buffer = rate_entry(2, 0, "05:59", 0);
    // Here the overlap is the full ten bytes of key 5. The value 2/0/05:59 falls back to
    // 1/3/12:00, so channel, day and time are all replaced by the call that reads them.
    ASSERT_EQ(get_record(&buffer, &buffer, 5, GET_LESS_OR_EQUAL), 1);
    EXPECT_EQ(show(buffer), "1/3/12:00/300");
}

TEST_F(RateFile, MissLeavesBufferAndPositionAlone) {
    for (const Rate &r : SCHEDULES) ASSERT_EQ(insert_record(&r), 1);
    const Rate key = rate_entry(2, 0, "06:00", 0);
    // A null buffer only positions: the current record becomes 2/0/06:00/5, the first stored of
    // the two duplicates.
    ASSERT_EQ(get_record(nullptr, &key, 5, GET_EQUAL), 1);
    const int32_t position = record_position();
    Rate buffer = rate_entry(9, 9, "junk", 9);
    // No entry has rate 7, so this lookup on key 3 misses. It must change neither the buffer, nor
    // the position, nor the key being stepped on.
    const Rate none = rate_entry(0, 0, "", 7);
    EXPECT_EQ(get_record(&buffer, &none.rate, 3, GET_EQUAL), 0);
    EXPECT_EQ(show(buffer), "9/9/junk/9");
    EXPECT_EQ(record_position(), position);
    ASSERT_EQ(query_record(QUERY_NEXT), 1);  // still stepping on key 5
    ASSERT_EQ(get_record_at(&buffer, record_position(), 5), 1);
    // The rate 300 proves the key. From 2/0/06:00/5 a step on key 5 reaches its duplicate, whereas
    // a step on key 3 would have reached 3/2/10:00/5.
    EXPECT_EQ(show(buffer), "2/0/06:00/300");
}

TEST_F(RateFile, DeletingASchedulePositionLoopLeavesTheOthers) {
    for (const Rate &r : SCHEDULES) ASSERT_EQ(insert_record(&r), 1);
    const Rate five = rate_entry(0, 0, "", 5);
    int deleted = 0;
    // Each round looks the rate up afresh, because a deletion leaves no current record to delete
    // next. The loop ends when the lookup misses.
    while (get_record(nullptr, &five.rate, 3, GET_EQUAL)) {
        ASSERT_EQ(delete_record(), 1);
        // Keeps a deletion that reports success but removes nothing from looping forever.
        ASSERT_LT(++deleted, 10);
    }
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(delete_record(), 0);  // no current record any more
    const Rate zero = rate_entry(0, 0, "", 0);
    EXPECT_EQ(walk(&zero.rate, 3, GET_GREATER_OR_EQUAL),
              "1/1/08:00/0 1/3/12:00/300 2/0/06:00/300 16/6/23:59/32500");
}

TEST_F(RateFile, StepAfterDeleteGoesToTheRecordThatFollowed) {
    for (const Rate &r : SCHEDULES) ASSERT_EQ(insert_record(&r), 1);
    const Rate five = rate_entry(0, 0, "", 5);
    ASSERT_EQ(get_record(nullptr, &five.rate, 3, GET_EQUAL), 1);
    ASSERT_EQ(delete_record(), 1);
    // Position 0 means no current record, yet the place on the key is kept. The step therefore
    // moves from where 1/1/08:00/5 stood to the next entry of rate 5, not back to the start of the
    // file.
    EXPECT_EQ(record_position(), 0);
    ASSERT_EQ(query_record(QUERY_NEXT), 1);
    Rate r{};
    ASSERT_EQ(get_record_at(&r, record_position(), 3), 1);
    EXPECT_EQ(show(r), "2/0/06:00/5");
}

class SurchargeFile : public RecordFolder {};

TEST_F(SurchargeFile, EmptyingWithAZeroKeyRemovesEveryRecordAndNamesOrderByteByByte) {
    RECORD_FILE f = open_known(shipped::SURCHARGE_FILE);
    select_record_file(f);
    // The surcharge stored with each name is its index here, so the order of the digits shows the
    // order of the names. The X is not a hex digit and so ends the escape before it.
    const char *names[] = {"a", "AB", "\xc4X", "A", "A", "Z"};
    for (int i = 0; i < 6; ++i) {
        Surcharge s{};
        std::strncpy(s.class_name, names[i], sizeof s.class_name - 1);
        s.surcharge = static_cast<int16_t>(i);
        ASSERT_EQ(insert_record(&s), 1) << names[i];  // duplicates admitted
    }
    // Load order of the class table: by name, duplicates in insertion order.
    Surcharge s{};
    // The zeroed record is both key and buffer. An all-zero name is not above any other, so
    // greater-or-equal finds the first record.
    ASSERT_EQ(get_record(&s, &s, 0, GET_GREATER_OR_EQUAL), 1);
    std::string order = std::to_string(s.surcharge);
    while (query_record(QUERY_NEXT)) {
        ASSERT_EQ(get_record_at(&s, record_position(), 0), 1);
        order += std::to_string(s.surcharge);
    }
    // A (3), A (4), AB (1), Z (5), a (0), then the name starting with 0xC4 (2): capitals come
    // before small letters, and bytes compare as unsigned.
    EXPECT_EQ(order, "341502");

    char empty[16] = {};
    int deleted = 0;
    // The zero key matches whatever record is now first, so the loop runs until the file is empty.
    while (get_record(nullptr, empty, 0, GET_GREATER_OR_EQUAL)) {
        ASSERT_EQ(delete_record(), 1);
        ASSERT_LT(++deleted, 10);
    }
    EXPECT_EQ(deleted, 6);
    EXPECT_EQ(count(f), 0);
}

TEST_F(RecordFolder, UniqueKeyRefusesADuplicateAndWritesNothing) {
    RECORD_FILE f = open_known(shipped::HOST_CLASS_FILE);
    select_record_file(f);
    HostClassRecord first{}, second{};
    std::strcpy(first.class_name, "SYSOP");
    std::strcpy(first.description, "first");
    std::strcpy(second.class_name, "SYSOP");
    std::strcpy(second.description, "second");
    ASSERT_EQ(insert_record(&first), 1);
    const int32_t position = record_position();
    // The second SYSOP is turned down with 0. The count and the position must stay as the first
    // insert left them.
    EXPECT_EQ(insert_record(&second), 0);
    EXPECT_EQ(count(f), 1);
    EXPECT_EQ(record_position(), position);
    HostClassRecord found{};
    // The literal spans 16 bytes: five letters, ten written zeros and its own terminator. A lookup
    // reads the full key width, not just up to the first zero.
    ASSERT_EQ(get_record(&found, "SYSOP\0\0\0\0\0\0\0\0\0\0", 0, GET_EQUAL), 1);
    EXPECT_STREQ(found.description, "first");
    EXPECT_TRUE(bbshost::host_failures().empty());  // a refusal is an answer, not a failure
}

}  // namespace
}  // namespace records_test
