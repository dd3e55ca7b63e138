// class_table_test.cpp - class_table as start-up loads it from VELKOCS.DAT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/velko_test_host.h"
#include "velko/core/module_data.h"

using velko_test::describe;
using velko_test::start_velko;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;

namespace {

// Seeds surcharge records, starts the host and compares the global class_table with what start-up
// should have put there. Entries are expected in class name order whatever order they were stored
// in, cut off at the table's size and with zeros behind the last record. Filled entries are
// compared as text through describe, empty ones byte by byte.
std::vector<std::string> table_entries() {
    std::vector<std::string> out;
    for (const ClassSurcharge &entry : class_table) out.push_back(describe(entry));
    return out;
}

TEST(ClassTable, HoldsTheFifteenLowestClassNamesInOrderWhenTheFileHasMore) {
    std::vector<ClassSurcharge> records;
    std::vector<std::string> expected;
    for (int i = 1; i <= 17; ++i) {
        char name[8];
        // Two digits make name order equal number order, so of C01 to C17 the last two are the
        // ones left out.
        std::snprintf(name, sizeof name, "C%02d", i);
        records.push_back(surcharge_entry(name, i * 10, 1 << (i % 16)));
        if (i <= 15) expected.push_back(describe(records.back()));
    }
    // Shuffled only after the expected list is built, since that list relies on the ascending
    // order. The fixed seed keeps the order repeatable.
    std::shuffle(records.begin(), records.end(), std::mt19937(7));
    VelkoOptions options;
    options.seed.surcharges = records;
    auto host = start_velko(options);
    EXPECT_EQ(table_entries(), expected);
}

TEST(ClassTable, FewerRecordsFillTheFirstEntriesAndLeaveTheRestZero) {
    VelkoOptions options;
    // Stored in reverse name order, and 0x8000 sets the top bit of the 16-bit mask, which must
    // come back as m8000.
    options.seed.surcharges = {surcharge_entry("VIP", 5, 0x8000), surcharge_entry("GUEST", 3, 1)};
    auto host = start_velko(options);
    EXPECT_EQ(describe(class_table[0]), "GUEST s3 m0001");
    EXPECT_EQ(describe(class_table[1]), "VIP s5 m8000");
    const ClassSurcharge zero{};
    for (int i = 2; i < CLASS_TABLE_SIZE; ++i)
        EXPECT_EQ(std::memcmp(&class_table[i], &zero, sizeof zero), 0) << i;
}

TEST(ClassTable, IsAllZeroWithoutRecords) {
    std::memset(class_table, 0x5a, sizeof class_table);  // start-up must clear it
    auto host = start_velko();
    const ClassSurcharge zero{};
    for (int i = 0; i < CLASS_TABLE_SIZE; ++i)
        EXPECT_EQ(std::memcmp(&class_table[i], &zero, sizeof zero), 0) << i;
}

}  // namespace
