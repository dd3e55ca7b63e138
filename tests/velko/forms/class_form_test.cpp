// class_form_test.cpp - the class surcharge editor on the real host: the
// table shown, the field checks, and what SAVE and QUIT leave in class_table,
// VELKOCS.DAT and the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_session.h"
#include "velko/forms/class_form.h"
#include "tests/support/sqlite_rows.h"
#include "velko/forms/form_templates.h"

using velko_test::answer_string;
using velko_test::describe;
using velko_test::FormSession;
using velko_test::stored_surcharges;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;
using velko_test::with_surcharges;

namespace {

// The form has 15 rows of three fields, numbered row by row: row 0 has fields 0 to 2 and row 14
// has fields 42 to 44. Field 45, after them, takes SAVE or QUIT.
int class_field(int row) { return 3 * row; }
int surcharge_field(int row) { return 3 * row + 1; }
int groups_field(int row) { return 3 * row + 2; }

// Lists the table in row order with its unnamed rows included, unlike stored_surcharges, which
// shows what is in the file. An entry reads as class, surcharge and group mask in hex, such as
// "GUEST s10 m0001".
std::vector<std::string> table_entries() {
    std::vector<std::string> out;
    for (const ClassSurcharge &entry : class_table) out.push_back(describe(entry));
    return out;
}

TEST(ClassForm, OpensWithClassTableAndLocksNoField) {
    // The records are given as VIP, GUEST but appear on the form as GUEST, VIP. The masks use the
    // two end bits: 0x0001 is group 1 and shows as the leftmost digit, 0x8000 is group 16 and
    // shows as the rightmost.
    FormSession session(with_surcharges({surcharge_entry("VIP", 32500, 0x8000), surcharge_entry("GUEST", 3, 0x0001)}));
    session.host->trace(true);
    session.host->take_trace();
    session.open("R R");
    std::vector<std::string> values = {"GUEST", "    3", "1000000000000000", "VIP", "32500", "0000000000000001"};
    // Rows 2 to 14 have no record. Their class is empty, but the surcharge still shows a
    // right-aligned 0 and the groups sixteen 0's.
    for (int row = 2; row < 15; ++row) {
        values.push_back("");
        values.push_back("    0");
        values.push_back("0000000000000000");
    }
    // The whole reserved area is compared, and form_answer_size is the size of the largest form,
    // so bytes behind this form's own answers count too.
    EXPECT_EQ(FormSession::answer_area(),
              answer_string(class_form_template.chars, values, static_cast<size_t>(form_answer_size)));
    // 46 fields are the 45 of the table and the SAVE or QUIT field.
    for (int field = 0; field < 46; ++field) EXPECT_FALSE(session.field_protected(field)) << field;
    EXPECT_EQ(session.current(), 0);
    EXPECT_EQ(velko_test::calls_named(session.host->take_trace(), "form_prelude").size(), 1u);
    // The substate is already 13, the rate menu's, while the form is still open.
    EXPECT_EQ(session.host->session(0).substate, 13);
}

// A verdict of -1 accepts the answer and -3 refuses it with an error text. Fields from the first
// and the last row are mixed to show that the rule depends on the column and not on the row.
TEST(ClassForm, FieldChecks) {
    FormSession session;
    session.open("R R");
    const std::string missing = "User Class does NOT exist, Try Again";
    const std::string range = "Rate must be between 0 and 32500.";
    const std::string malformed = "Surcharge must be a whole number from 0 to 32500.";
    const std::string digits = "Field must contain 16 0's or 1's.";
    struct Case {
        int16_t field;
        const char *answer;
        int16_t verdict;
        // The answer as the check leaves it, since a class name is changed to capitals in place.
        const char *after;
        std::string error;
    };
    const Case cases[] = {
        {0, "vip", -1, "VIP", ""},
        {42, "Guest", -1, "GUEST", ""},
        {3, "", -1, "", ""},
        {0, "NOSUCH", -3, "NOSUCH", missing},
        {1, "0", -1, "0", ""},
        {4, "32500", -1, "32500", ""},
        {1, "    7", -1, "    7", ""},
        {1, "-1", -3, "-1", range},
        {1, "32501", -3, "32501", range},
        {1, "65536", -3, "65536", range},   // too large for 16 bits: not 0
        {43, "", -1, "", ""},               // empty: 0
        {43, "     ", -1, "     ", ""},     // blanks: 0
        {1, "+12", -1, "+12", ""},
        {1, "  12  ", -1, "  12  ", ""},
        // Anything but blanks, one sign and digits is a typo, not 0 or its
        // leading digits.
        {1, "abc", -3, "abc", malformed},
        {1, "12x", -3, "12x", malformed},
        {1, "7 5", -3, "7 5", malformed},
        {1, "1e3", -3, "1e3", malformed},
        {1, "0x10", -3, "0x10", malformed},
        {1, "+-5", -3, "+-5", malformed},
        {1, "-", -3, "-", malformed},
        {1, "5-", -3, "5-", malformed},
        {2, "1111000011110000", -1, "1111000011110000", ""},
        {44, "", -1, "", ""},
        {2, "000000000000000", -3, "000000000000000", digits},   // 15 digits
        {2, "0000000000000002", -3, "0000000000000002", digits},
        {2, "1", -3, "1", digits},
        {2, "00000000000000001", -1, "00000000000000001", ""},   // 17 digits 0 or 1
        {45, "SAVE", -1, "SAVE", ""},
    };
    for (const Case &c : cases) {
        const FormSession::Verdict v = FormSession::check(check_class_field, c.field, c.answer);
        EXPECT_EQ(v.verdict, c.verdict) << c.field << " \"" << c.answer << '"';
        EXPECT_EQ(v.answer, c.after) << c.field << " \"" << c.answer << '"';
        EXPECT_EQ(v.error, c.error) << c.field << " \"" << c.answer << '"';
    }
    // A word other than the choices is refused in the last field; its error text is not compared.
    EXPECT_EQ(FormSession::check(check_class_field, 45, "NEVER").verdict, -3);
}

// The form starts with USER in row 0 and VIP in row 1. The steps below give each kind of row:
// named, unnamed, named with empty values, untouched, and a repeated class.
TEST(ClassForm, SaveRewritesClassTableRowByRowAndTheFileWithTheNamedRows) {
    FormSession session(with_surcharges({surcharge_entry("USER", 9, 0), surcharge_entry("VIP", 1, 0)}));
    session.open("R R");
    ASSERT_TRUE(session.set(class_field(0), "guest"));
    ASSERT_TRUE(session.set(surcharge_field(0), "10"));
    ASSERT_TRUE(session.set(groups_field(0), "1000000000000000"));   // group 1 only
    ASSERT_TRUE(session.set(class_field(1), ""));                    // no class: kept in the table only
    ASSERT_TRUE(session.set(surcharge_field(1), "5"));
    ASSERT_TRUE(session.set(groups_field(1), "0000000000000001"));   // group 16 only
    ASSERT_TRUE(session.set(class_field(2), "VIP"));
    // An empty surcharge and an empty group field are both saved as 0, which gives "VIP s0 m0000".
    ASSERT_TRUE(session.set(surcharge_field(2), ""));
    ASSERT_TRUE(session.set(groups_field(2), ""));
    ASSERT_TRUE(session.set(class_field(4), "VIP"));                 // the same class again
    ASSERT_TRUE(session.set(surcharge_field(4), "32500"));
    const std::string after = session.finish(45, "SAVE");
    std::vector<std::string> expected_table = {"GUEST s10 m0001", " s5 m8000", "VIP s0 m0000", " s0 m0000",
                                               "VIP s32500 m0000"};
    while (expected_table.size() < 15) expected_table.push_back(" s0 m0000");
    // Rows keep their places in the table: the unnamed row 1 and the untouched row 3 are not
    // closed up.
    EXPECT_EQ(table_entries(), expected_table);
    // The file has the named rows alone, and both VIP rows are stored although the class is the
    // same. The former USER and VIP records are gone, so saving replaces the contents instead of
    // adding to them.
    EXPECT_EQ(stored_surcharges(), (std::vector<std::string>{"GUEST s10 m0001", "VIP s0 m0000", "VIP s32500 m0000"}));
    // The expected ending is 14 characters long: message 9 from the completion, then 9, 12 and 13
    // from the rate menu. Output shorter than that would make substr throw.
    EXPECT_EQ(after.substr(after.size() - 14), "<9><9><12><13>");
    EXPECT_EQ(session.host->session(0).substate, 13);
    EXPECT_EQ(session.host->session(0).state, velko_module_number);
    // The next opening shows the rows where they were saved.
    session.open("R");
    EXPECT_EQ(session.answer(class_field(4)), "VIP");
    // Row 1 has no class and so is not in the file; seeing its 5 again shows that the form is
    // filled from class_table.
    EXPECT_EQ(session.answer(surcharge_field(1)), "    5");
}

// The file's view (sqlite3 VELKOCS.DAT 'select * from surcharge') reads
// what the module saved, field by field; group 16's bit is the sign bit.
TEST(ClassForm, WhatSaveWroteReadsAsATableInTheFilesView) {
    FormSession session(with_surcharges({surcharge_entry("USER", 9, 0)}));
    session.open("R R");
    ASSERT_TRUE(session.set(class_field(0), "guest"));
    ASSERT_TRUE(session.set(surcharge_field(0), "10"));
    // Bits 0 and 15 give 0x8001, which is 32769 unsigned and 32769 - 65536 = -32767 in the signed
    // column.
    ASSERT_TRUE(session.set(groups_field(0), "1000000000000001"));  // groups 1 and 16
    ASSERT_TRUE(session.set(class_field(1), "VIP"));
    ASSERT_TRUE(session.set(surcharge_field(1), "32500"));
    ASSERT_TRUE(session.set(groups_field(1), "0100000000000000"));  // group 2
    session.finish(45, "SAVE");
    // The first expected row holds the column names, and ORDER BY fixes the order of the others.
    EXPECT_EQ(sqlite_test::rows(session.host->data_folder() / "VELKOCS.DAT",
                                "SELECT class_name, surcharge, group_mask FROM surcharge ORDER BY class_name"),
              (std::vector<std::string>{"class_name|surcharge|group_mask", "GUEST|10|-32767", "VIP|32500|2"}));
}

// A row is left out of the file as soon as its class is empty, whatever its other fields hold. The
// table keeps their surcharges and masks, here s9 m0003 and s1 m0000.
TEST(ClassForm, SaveWithEveryClassEmptyEmptiesTheFile) {
    FormSession session(with_surcharges({surcharge_entry("USER", 9, 3), surcharge_entry("VIP", 1, 0)}));
    session.open("R R");
    ASSERT_TRUE(session.set(class_field(0), ""));
    ASSERT_TRUE(session.set(class_field(1), ""));
    session.finish(45, "SAVE");
    EXPECT_EQ(stored_surcharges(), std::vector<std::string>{});
    std::vector<std::string> expected_table = {" s9 m0003", " s1 m0000"};
    while (expected_table.size() < 15) expected_table.push_back(" s0 m0000");
    EXPECT_EQ(table_entries(), expected_table);
}

TEST(ClassForm, QuitLeavesTableAndFileAndReturnsToTheRateMenu) {
    FormSession session(with_surcharges({surcharge_entry("USER", 9, 3)}));
    // File and table are noted before the form opens, so a change made by merely opening it would
    // show as well.
    const std::vector<std::string> file_before = stored_surcharges();
    const std::vector<std::string> table_before = table_entries();
    session.open("R R");
    // Without a changed field, QUIT could not be told from a SAVE that writes the same values
    // back.
    ASSERT_TRUE(session.set(class_field(0), "VIP"));
    const std::string after = session.finish(45, "QUIT");
    EXPECT_EQ(stored_surcharges(), file_before);
    EXPECT_EQ(table_entries(), table_before);
    EXPECT_EQ(after.substr(after.size() - 14), "<9><9><12><13>");
    EXPECT_EQ(session.host->session(0).substate, 13);
}

TEST(ClassForm, ASavedSurchargeIsChargedAtTheNextTick) {
    // No surcharge is stored at the start, so a charge of 12 can only come from the form.
    VelkoOptions options = with_surcharges({});
    options.class_flag = false;
    FormSession session(options);
    bbshost::TestUser caller;
    caller.user_id = "CALLER";
    caller.class_name = "GUEST";
    // The caller is on channel 1 because the form session uses channel 0.
    session.host->log_on(1, caller);
    session.open("R R");
    ASSERT_TRUE(session.set(class_field(0), "GUEST"));
    // The group field keeps its sixteen 0's, and the surcharge is charged all the same.
    ASSERT_TRUE(session.set(surcharge_field(0), "12"));
    session.finish(45, "SAVE");
    session.host->trace(true);
    session.host->take_trace();
    // Fifteen seconds are enough for one tick, which must use the new table without a restart.
    session.host->advance(15);
    const std::vector<std::string> charges = velko_test::calls_named(session.host->take_trace(), "charge_channel");
    // One particular call is looked for, channel 1 with 12, so charges for other channels do not
    // disturb the result.
    EXPECT_NE(std::find(charges.begin(), charges.end(), "charge_channel 1 12 0 1"), charges.end());
}

}  // namespace
