// audit_journal_test.cpp - the audit journal on a real host.db and record
// file: each write through the record-file service journals the record
// decoded by its declared fields, the changes of one transaction fold per
// record, the row commits and rolls back with the change, and a journal that
// cannot be written keeps the change from being made.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbshost/audit/audit_journal.h"
#include "bbshost/audit/audit_report.h"
#include "bbshost/core/host_context.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/records/record_file.h"
#include "test_db.h"

namespace bbshost {
namespace {

using test::query_integer;
using test::TempDatabase;

// A module's price list: the zone and the label say which entry it is.
constexpr const char *DESCRIPTION = R"(
title = "Journal test"
message_file = "journal.mcv"
[[files]]
name = "PRICES.DAT"
record_length = 24
fields = [
    { name = "zone", offset = 0, kind = "int16" },
    { name = "label", offset = 2, kind = "text", width = 12 },
    { name = "price", offset = 14, kind = "int16" },
]
keys = [
    { number = 0, fields = ["zone", "label"], duplicates = true },
    { number = 1, fields = ["zone"], duplicates = true },
]
)";

// One PRICES.DAT record as plain values, so cases can be written as {zone, label, price};
// record_of turns it into bytes.
struct Price {
    int16_t zone;
    std::string label;
    int16_t price;
    bool stray = false;  // bytes after the label's terminator and where no field is
};

// Lays out the 24 bytes the description declares: zone in 0-1 and price in 14-15, both low byte
// first, label in 2-13, and no field over 16-23. Whatever is not set stays zero.
std::string record_of(const Price &p) {
    std::string record(24, '\0');
    record[0] = static_cast<char>(p.zone & 0xff);
    record[1] = static_cast<char>((p.zone >> 8) & 0xff);
    // At most 11 characters are copied, which leaves byte 13 as the terminator of a full label.
    std::memcpy(record.data() + 2, p.label.data(), std::min<size_t>(p.label.size(), 11));
    record[14] = static_cast<char>(p.price & 0xff);
    record[15] = static_cast<char>((p.price >> 8) & 0xff);
    // Byte 13 is the label's last byte, well past the terminator of a short label such as "AIR",
    // which ends at byte 5. "leftover" is exactly eight letters, so the record stays 24 bytes
    // long.
    if (p.stray) {
        record[13] = 'x';
        record.replace(16, 8, "leftover");
    }
    return record;
}

// The journal's view of the descriptions registered.
const RecordFileLayout *declared(std::string_view name) { return declared_record_file(name); }

// A journal row without its time and channel, so that expected rows can be written out and
// compared whole.
struct Row {
    std::string who, file, record, action;
    std::optional<std::string> old_value, new_value;
    bool operator==(const Row &) const = default;
};

// Lets gtest print rows that differ; a missing value shows as NULL, apart from an empty text.
std::ostream &operator<<(std::ostream &out, const Row &r) {
    return out << r.who << " | " << r.file << " | " << r.record << " | " << r.action << " | "
               << r.old_value.value_or("NULL") << " | " << r.new_value.value_or("NULL");
}

// Sets up the price file but does not install the journal. Each test calls install() when it is
// ready, and can first write records that must leave no row or change what is declared.
class Journal : public testing::Test {
protected:
    void SetUp() override {
        // Registered first because the layout used to create the file is looked up from it.
        register_module_description(parse_module_description_text(DESCRIPTION, "JOURNAL.MDF"));
        const RecordFileLayout &layout = *declared_record_file("PRICES.DAT");
        RecordFile::create(temp.folder() / "PRICES.DAT", layout.definition);
        file = std::make_unique<RecordFile>(temp.database(), temp.folder() / "PRICES.DAT", 24);
    }
    void TearDown() override {
        file.reset();
        clear_module_descriptions();
    }

    // The callbacks read the fixture's who, channel and now at the time they are called, so a test
    // can change these between two writes without installing again.
    void install() {
        install_audit_journal(temp.database(), {.actor = [this] { return JournalActor{who, channel}; },
                                                .now = [this] { return now; },
                                                .declared_file = declared,
                                                .accounts = false});
    }

    void insert(const Price &p) {
        const std::string record = record_of(p);
        ASSERT_TRUE(file->insert(record.data()));
    }
    // Removes the first record of P's zone and label.
    void remove(const Price &p) {
        // Key 0 is zone and label, 2 + 12 = 14 bytes, which are also the first 14 bytes of a
        // record. The price plays no part in the search. The get with no buffer is there to
        // position the file on the record that remove() then deletes.
        std::string key = record_of(p).substr(0, 14);
        ASSERT_TRUE(file->get(nullptr, key.data(), 0, GetOperation::Equal)) << p.label;
        ASSERT_TRUE(file->remove());
    }

    // Reads through the same connection the writes use, so rows written in a transaction still
    // open would show up here too.
    std::vector<Row> rows() {
        std::vector<Row> out;
        for (const AuditRow &r : read_audit_rows(temp.db(), std::nullopt, std::nullopt))
            out.push_back({r.who, r.file, r.record, r.action, r.old_value, r.new_value});
        return out;
    }

    // The descriptions registered live in a host context of the test's own.
    ScopedHostContext context;
    TempDatabase temp;
    // Declared after temp, so it is destroyed first, before the database it works on.
    std::unique_ptr<RecordFile> file;
    std::string who = "SYSOP";
    std::optional<int16_t> channel = 3;
    std::string now = "2024-03-04 12:00:00";
};

// One transaction of inserts and removals over a file holding zone 1 "AIR"
// at 5 and zone 2 "SEA" at 9; the rows it leaves.
TEST_F(Journal, TheChangesOfOneTransactionFoldPerRecord) {
    struct Op {
        bool insert;
        Price price;
    };
    // The operations run in one transaction; rows is everything the journal must hold afterwards,
    // and an empty list means no row at all.
    struct Case {
        const char *name;
        std::vector<Op> ops;
        std::vector<Row> rows;
    };
    const std::string air = R"(zone=1 label="AIR")";
    // Folding keeps the first old value and the last new one. Prices going 5, 7, 8 leave one
    // update from 5 to 8; going 5, 7, 5 leaves nothing; and changing to 7 before removing leaves a
    // delete that shows the original 5. An update lists only the fields that differ. Zone and
    // label identify the record, so writing "AIR" back as "AIR2" is a delete and an insert, not an
    // update.
    const std::vector<Case> cases = {
        {"an insert", {{true, {3, "LAND", 4}}},
         {{"SYSOP", "PRICES.DAT", R"(zone=3 label="LAND")", "insert", std::nullopt,
           R"(zone=3 label="LAND" price=4)"}}},
        {"a removal", {{false, {1, "AIR", 5}}},
         {{"SYSOP", "PRICES.DAT", air, "delete", R"(zone=1 label="AIR" price=5)", std::nullopt}}},
        {"removed and written back unchanged", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 5}}}, {}},
        {"removed and written with another price", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 7}}},
         {{"SYSOP", "PRICES.DAT", air, "update", "price=5", "price=7"}}},
        {"changed twice", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 7}}, {false, {1, "AIR", 7}}, {true, {1, "AIR", 8}}},
         {{"SYSOP", "PRICES.DAT", air, "update", "price=5", "price=8"}}},
        {"changed and changed back", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 7}}, {false, {1, "AIR", 7}},
                                      {true, {1, "AIR", 5}}},
         {}},
        {"written and removed again", {{true, {3, "LAND", 4}}, {false, {3, "LAND", 4}}}, {}},
        {"changed, then removed", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 7}}, {false, {1, "AIR", 7}}},
         {{"SYSOP", "PRICES.DAT", air, "delete", R"(zone=1 label="AIR" price=5)", std::nullopt}}},
        // What no field shows is no change: a record is known by what its
        // fields decode to.
        {"written back with bytes no field shows", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 5, true}}}, {}},
        {"stray bytes after the label, another price", {{false, {1, "AIR", 5}}, {true, {1, "AIR", 7, true}}},
         {{"SYSOP", "PRICES.DAT", air, "update", "price=5", "price=7"}}},
        {"another label is another record", {{false, {1, "AIR", 5}}, {true, {1, "AIR2", 5}}},
         {{"SYSOP", "PRICES.DAT", air, "delete", R"(zone=1 label="AIR" price=5)", std::nullopt},
          {"SYSOP", "PRICES.DAT", R"(zone=1 label="AIR2")", "insert", std::nullopt, R"(zone=1 label="AIR2" price=5)"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so rows of earlier cases cannot be counted in this one.
        TempDatabase fresh;
        // Each case on a file of its own with the two records, journaled
        // from here on.
        file.reset();
        RecordFile::create(fresh.folder() / "PRICES.DAT", declared_record_file("PRICES.DAT")->definition);
        file = std::make_unique<RecordFile>(fresh.database(), fresh.folder() / "PRICES.DAT", 24);
        // Written before the journal is installed, so these two records leave no rows.
        insert({1, "AIR", 5});
        insert({2, "SEA", 9});
        install_audit_journal(fresh.database(), {.actor = [] { return JournalActor{"SYSOP", 3}; },
                                                 .now = [] { return std::string("2024-03-04 12:00:00"); },
                                                 .declared_file = declared,
                                                 .accounts = false});
        {
            // One routine around all the operations makes them a single transaction, which is what
            // they are folded over.
            RoutineTransaction routine(fresh.database());
            for (const Op &op : c.ops) {
                if (op.insert)
                    insert(op.price);
                else
                    remove(op.price);
            }
            routine.commit();
        }
        std::vector<Row> found;
        for (const AuditRow &r : read_audit_rows(fresh.db(), std::nullopt, std::nullopt))
            found.push_back({r.who, r.file, r.record, r.action, r.old_value, r.new_value});
        EXPECT_EQ(found, c.rows);
        // Closed here because fresh, the database it is open on, ends with this round of the loop,
        // while file belongs to the fixture.
        file.reset();
    }
}

// The insert and the removal would cancel out within one routine. Here each commits on its own, so
// both leave a row, with the actor, time and channel current at that write.
TEST_F(Journal, AWriteOutsideAnyRoutineIsJournaledWithWhoWhenAndTheChannel) {
    install();
    insert({4, "RIVER", 2});
    now = "2024-03-04 12:01:00";
    who = "cli";
    channel = std::nullopt;
    remove({4, "RIVER", 2});
    const std::vector<AuditRow> found = read_audit_rows(temp.db(), std::nullopt, std::nullopt);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].time, "2024-03-04 12:00:00");
    EXPECT_EQ(found[0].who, "SYSOP");
    EXPECT_EQ(found[0].channel, 3);
    EXPECT_EQ(found[0].action, "insert");
    EXPECT_EQ(found[1].time, "2024-03-04 12:01:00");
    EXPECT_EQ(found[1].who, "cli");
    EXPECT_EQ(found[1].channel, std::nullopt);
    EXPECT_EQ(found[1].action, "delete");
    EXPECT_EQ(found[1].old_value, R"(zone=4 label="RIVER" price=2)");
    // The journal keeps both rows although the file is empty again.
    EXPECT_EQ(file->count(), 0);
}

TEST_F(Journal, TextsAreQuotedAndEscaped) {
    install();
    insert({-1, "a \"b\"\\\x01", -300});
    const std::vector<Row> found = rows();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].new_value, R"(zone=-1 label="a \"b\"\\\x01" price=-300)");
}

TEST_F(Journal, ARolledBackRoutineLeavesNeitherTheChangeNorItsRow) {
    install();
    // Committed before either failure, so this record and its row are what must remain after both.
    insert({1, "AIR", 5});
    ASSERT_EQ(rows().size(), 1u);
    // Left by an exception.
    EXPECT_THROW(
        {
            RoutineTransaction routine(temp.database());
            insert({2, "SEA", 9});
            remove({1, "AIR", 5});
            EXPECT_EQ(rows().size(), 1u) << "the rows are written when the routine commits";
            throw std::runtime_error("the routine fails");
        },
        std::runtime_error);
    // A routine whose later write failed.
    temp.database().begin_routine();
    // This write succeeds; the routine is then marked as failed by hand, as a later failing write
    // would do.
    insert({3, "LAND", 4});
    temp.database().fail_routine("a later write failed");
    // Passing true asks for a commit, but a routine marked as failed rolls back all the same.
    EXPECT_EQ(temp.database().end_routine(true).outcome, Database::Outcome::rolled_back);

    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(file->count(), 1);
    // The folding starts afresh after a rollback: the next change is a row of its own.
    remove({1, "AIR", 5});
    // The first routine had also removed AIR before it was rolled back. A full delete row now
    // shows that nothing of that attempt was carried over.
    const std::vector<Row> found = rows();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].action, "delete");
}

TEST_F(Journal, AJournalThatCannotBeWrittenKeepsTheChangeFromBeingMade) {
    install();
    // Journaled before the trigger exists, which is why one row is still expected at the end.
    insert({1, "AIR", 5});
    // From here on every insert into the journal table is aborted, while the record file itself
    // can still be written.
    ASSERT_EQ(sqlite3_exec(temp.db(),
                           "CREATE TRIGGER refuse BEFORE INSERT ON audit_journal BEGIN "
                           "SELECT RAISE(ABORT, 'journal refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Outside a routine: the write's own transaction rolls back.
    const std::string sea = record_of({2, "SEA", 9});
    EXPECT_THROW(file->insert(sea.data()), RecordError);
    EXPECT_EQ(file->count(), 1);
    // Inside one: the journal is written as the routine commits; it fails
    // and rolls back, its writes with it.
    temp.database().begin_routine();
    // The whole record serves as the search key, as its first 14 bytes are key 0.
    const std::string air = record_of({1, "AIR", 5});
    ASSERT_TRUE(file->get(nullptr, air.data(), 0, GetOperation::Equal));
    // Succeeds because nothing is journaled yet; the refusal comes only when the routine ends.
    EXPECT_TRUE(file->remove());
    const Database::RoutineEnd end = temp.database().end_routine(true);
    EXPECT_EQ(end.outcome, Database::Outcome::rolled_back);
    // The trigger's own message has to reach the caller as the reason for the rollback.
    EXPECT_NE(end.reason.find("journal refused"), std::string::npos) << end.reason;
    EXPECT_EQ(file->count(), 1);
    EXPECT_EQ(query_integer(temp.db(), "SELECT count(*) FROM audit_journal"), 1);
}

TEST_F(Journal, AFileWithoutDeclaredFieldsShowsItsBytesByPosition) {
    // SetUp needed the description to create the file. With it cleared before the write, the
    // journal finds no fields for PRICES.DAT and falls back to position and raw bytes.
    clear_module_descriptions();
    install();
    insert({1, "A", 2});
    const std::vector<Row> found = rows();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].record, "position=1");
    // In hex: 0100 is zone 1, 41 is "A", 22 zeros are the other 11 bytes of the label, 0200 is
    // price 2, and 16 zeros are the 8 bytes no field covers; 2 + 1 + 11 + 2 + 8 = 24 bytes.
    EXPECT_EQ(found[0].new_value, "bytes=" + std::string("010041") + std::string(22, '0') + "0200" +
                                      std::string(16, '0'));
}

TEST_F(Journal, AJournalOfAnotherVersionIsRefused) {
    // The first install succeeds and leaves the version entry that is changed below.
    install();
    // Takes the first journal off the connection before another install is tried.
    temp.database().set_record_observer(nullptr);
    ASSERT_EQ(sqlite3_exec(temp.db(), "UPDATE schema_versions SET version = 7 WHERE area = 'audit'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Caught by hand because the message is checked too: it must name the version found.
    try {
        install();
        FAIL() << "installed";
    } catch (const RecordError &e) {
        EXPECT_NE(std::string(e.what()).find("the audit journal is version 7"), std::string::npos) << e.what();
    }
}

TEST(AuditBound, MomentsDaysAndMinutes) {
    struct Case {
        const char *text;
        std::optional<std::string> since, until;
    };
    // As an until bound, a minute ends at second 59 and a day at 23:59:59; a text with seconds
    // gives the same moment both ways. February 30 is refused although 2024 is a leap year, and so
    // are hour 24, a time without a date and an empty text.
    const Case cases[] = {
        {"2024-03-04 12:30", "2024-03-04 12:30:00", "2024-03-04 12:30:59"},
        {"2024-03-04 12:30:15", "2024-03-04 12:30:15", "2024-03-04 12:30:15"},
        {"2024-03-04", "2024-03-04 00:00:00", "2024-03-04 23:59:59"},
        {"2024-02-30 12:30", std::nullopt, std::nullopt},
        {"2024-03-04 24:00", std::nullopt, std::nullopt},
        {"12:30", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument chooses the end of the span: false gives its first second, true its
        // last.
        EXPECT_EQ(audit_bound(c.text, false), c.since);
        EXPECT_EQ(audit_bound(c.text, true), c.until);
    }
}

}  // namespace
}  // namespace bbshost
