// description_sections_test.cpp - the record files and the menu entry of a
// module description: a good description read into layouts, demo records and
// a menu entry, and a table of broken ones, each refused with the file, the
// line, the key and what was expected.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/messages/module_description.h"
#include "broken_description.h"

namespace bbshost {
namespace {

// Checks how the parser reads the [[files]] and [menu] sections. One full description is compared
// piece by piece with the layouts, keys, demo bytes and menu entry it must give; a description
// with neither section must give none of them. The broken descriptions are rows for
// BrokenDescriptionTest, built by joining string macros, so the line in an expected error follows
// from adding up the lines of the pieces. Positions in the errors count from 1: files[1] is the
// first file.
constexpr const char *kHead = "title = \"t\"\nmessage_file = \"x.mcv\"\n";

std::string with_head(const std::string &rest) { return kHead + rest; }

TEST(DescriptionSections, ReadsFilesFieldsKeysDemoRecordsAndTheMenuEntry) {
    // The first file leaves bytes 20 and 21 outside both fields and spells out its settings. The
    // second leaves out the width, the view, the duplicates flag and the demo records, so it shows
    // what the parser fills in.
    const ModuleDescription d = parse_module_description_text(with_head(R"(
[menu]
key = "h"
label = "Say hello"
rights = ["sysop", "console", "sysop"]

[[files]]
name = "COUNTS.DAT"
view = "counts_by_user"
record_length = 24
fields = [
    { name = "user_id", offset = 0, kind = "text", width = 20 },
    { name = "count", offset = 22, kind = "int16", width = 2 },
]
keys = [
    { number = 0, fields = ["user_id"] },
    { number = 4, fields = ["count", "user_id"], duplicates = true },
]
demo = [ { user_id = "ANNA", count = -2 } ]

[[files]]
name = "OTHER.DAT"
record_length = 18
fields = [ { name = "n", offset = 0, kind = "int16" },
           { name = "class_name", offset = 2, kind = "text", width = 16, holds = "class" } ]
keys = [ { number = 1, fields = ["n"] } ]
)"),
                                                              "X.MDF");
    // Asserted and not just expected, because the lines below dereference the menu entry.
    ASSERT_TRUE(d.menu);
    // The description says h; the menu key is kept in upper case.
    EXPECT_EQ(d.menu->key, 'H');
    EXPECT_EQ(d.menu->label, "Say hello");
    // The list names sysop twice. Each right is kept once, in the order of its first mention.
    EXPECT_EQ(d.menu->rights, (std::vector<AccessRight>{AccessRight::sysop, AccessRight::console}));
    EXPECT_EQ(d.menu->line, 5);  // the raw text starts with a line end

    ASSERT_EQ(d.files.size(), 2u);
    const RecordFileLayout &counts = d.files[0];
    EXPECT_EQ(counts.name, "COUNTS.DAT");
    EXPECT_EQ(counts.fields, (std::vector<FieldLayout>{{"user_id", 0, 20, SegmentKind::Text},
                                                       {"count", 22, 2, SegmentKind::Int16}}));
    const RecordDefinition expected{
        24,
        {{0, {{0, 20, SegmentKind::Text}}, false},
         {4, {{22, 2, SegmentKind::Int16}, {0, 20, SegmentKind::Text}}, true}}};
    EXPECT_EQ(counts.definition, expected);
    ASSERT_EQ(counts.demo_records.size(), 1u);
    std::string record(24, '\0');
    std::memcpy(record.data(), "ANNA", 4);
    record[22] = '\xfe';
    record[23] = '\xff';
    EXPECT_EQ(counts.demo_records[0], record);
    EXPECT_EQ(counts.view, "counts_by_user");
    EXPECT_EQ(d.files[1].view, "other") << "the file's name by default";
    FieldLayout class_field{"class_name", 2, 16, SegmentKind::Text};
    class_field.holds_class = true;
    EXPECT_EQ(d.files[1].fields, (std::vector<FieldLayout>{{"n", 0, 2, SegmentKind::Int16}, class_field}));
    EXPECT_EQ(d.file("OTHER.DAT"), &d.files[1]);
    EXPECT_EQ(d.file("NONE.DAT"), nullptr);
}

TEST(DescriptionSections, WithoutTheSectionsThereAreNoFilesAndNoMenu) {
    const ModuleDescription d = parse_module_description_text(kHead, "X.MDF");
    EXPECT_TRUE(d.files.empty());
    EXPECT_FALSE(d.menu);
}

// The title and message file (lines 1 and 2), and one good file with the
// line to break last, so that each case is one line.
#define HEAD "title = \"t\"\nmessage_file = \"x.mcv\"\n"
#define FILE_HEAD "[[files]]\nname = \"A.DAT\"\nrecord_length = 10\n"
// Field a covers bytes 0 and 1. A second int16 at offset 1, as in FieldsOverlap, would share byte
// 1 with it.
#define GOOD_FIELDS "fields = [ { name = \"a\", offset = 0, kind = \"int16\" } ]\n"
// Refers to field a, so it needs a fields line that declares a. NoFields uses it without one and
// still expects the error about the missing fields, so that check has to come before the one on
// key fields.
#define GOOD_KEYS "keys = [ { number = 0, fields = [\"a\"] } ]\n"

INSTANTIATE_TEST_SUITE_P(
    Sections, BrokenDescriptionTest,
    testing::Values(
        BrokenCase{"FilesNotTables", HEAD "files = 3\n", "X.MDF:3: files: expected [[files]] tables"},
        BrokenCase{"NoFileName", HEAD "[[files]]\nrecord_length = 2\n", "X.MDF:3: files[1].name: expected the file name"},
        BrokenCase{"FileNameWithFolder", HEAD "[[files]]\nname = \"../A.DAT\"\n",
                   "X.MDF:4: files[1].name: expected a plain file name"},
        BrokenCase{"HostClassFile", HEAD "[[files]]\nname = \"CLASSES.DAT\"\n",
                   "X.MDF:4: files[1].name: expected a file the host does not keep itself"},
        BrokenCase{"RecordLength", HEAD "[[files]]\nname = \"A.DAT\"\nrecord_length = 0\n",
                   "X.MDF:5: files[1].record_length: expected a whole number from 1 to 32767"},
        BrokenCase{"NoFields", HEAD FILE_HEAD GOOD_KEYS, "X.MDF:3: files[1].fields: expected a list of fields"},
        BrokenCase{"FieldName", HEAD FILE_HEAD "fields = [ { name = \"A b\", offset = 0, kind = \"int16\" } ]\n",
                   "X.MDF:6: files[1].fields[1].name: expected a field name"},
        BrokenCase{"FieldTwice",
                   HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"int16\" },\n"
                             "{ name = \"a\", offset = 2, kind = \"int16\" } ]\n",
                   "X.MDF:7: files[1].fields[2].name: expected a name no other field of the file has"},
        BrokenCase{"FieldKind", HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"long\" } ]\n",
                   "X.MDF:6: files[1].fields[1].kind: expected \"int16\" or \"text\""},
        BrokenCase{"TextWithoutWidth", HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"text\" } ]\n",
                   "X.MDF:6: files[1].fields[1].width: expected the width of the text field"},
        BrokenCase{"Int16Width", HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"int16\", width = 4 } ]\n",
                   "X.MDF:6: files[1].fields[1].width: expected a whole number from 2 to 2"},
        BrokenCase{"FieldOutsideRecord",
                   HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 6, kind = \"text\", width = 5 } ]\n",
                   "X.MDF:6: files[1].fields[1]: expected a field inside the 10-byte record"},
        BrokenCase{"FieldsOverlap",
                   HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"int16\" },\n"
                             "{ name = \"b\", offset = 1, kind = \"int16\" } ]\n",
                   "X.MDF:7: files[1].fields[2]: expected a field that does not overlap field a"},
        BrokenCase{"UnknownFieldKey", HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"int16\", size = 2 } ]\n",
                   "X.MDF:6: files[1].fields[1].size: expected only the keys name, offset, kind, width"},
        BrokenCase{"HoldsOnANumber",
                   HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"int16\", holds = \"class\" } ]\n",
                   "X.MDF:6: files[1].fields[1].holds: expected \"class\" (a text field holding a host class name)"},
        BrokenCase{"HoldsWhatIsNoClass",
                   HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"text\", width = 4, holds = \"user\" } ]\n",
                   "X.MDF:6: files[1].fields[1].holds: expected \"class\""},
        BrokenCase{"NoKey", HEAD FILE_HEAD GOOD_FIELDS "keys = []\n", "X.MDF:7: files[1].keys: expected at least one key"},
        BrokenCase{"KeyNumber", HEAD FILE_HEAD GOOD_FIELDS "keys = [ { number = 100, fields = [\"a\"] } ]\n",
                   "X.MDF:7: files[1].keys[1].number: expected a whole number from 0 to 99"},
        BrokenCase{"KeyTwice",
                   HEAD FILE_HEAD GOOD_FIELDS "keys = [ { number = 1, fields = [\"a\"] },\n{ number = 1, fields = [\"a\"] } ]\n",
                   "X.MDF:8: files[1].keys[2].number: expected a number no other key of the file has"},
        BrokenCase{"KeyOfUnknownField", HEAD FILE_HEAD GOOD_FIELDS "keys = [ { number = 0, fields = [\"b\"] } ]\n",
                   "X.MDF:7: files[1].keys[1].fields: expected names of fields declared in fields"},
        BrokenCase{"KeyFieldTwice", HEAD FILE_HEAD GOOD_FIELDS "keys = [ { number = 0, fields = [\"a\", \"a\"] } ]\n",
                   "X.MDF:7: files[1].keys[1].fields: expected each field once"},
        BrokenCase{"Duplicates", HEAD FILE_HEAD GOOD_FIELDS "keys = [ { number = 0, fields = [\"a\"], duplicates = 1 } ]\n",
                   "X.MDF:7: files[1].keys[1].duplicates: expected true or false"},
        BrokenCase{"DemoUnknownField", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "demo = [ { b = 1 } ]\n",
                   "X.MDF:8: files[1].demo[1].b: expected a field declared in fields"},
        BrokenCase{"DemoNumberTooBig", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "demo = [ { a = 40000 } ]\n",
                   "X.MDF:8: files[1].demo[1].a: expected a number from -32768 to 32767"},
        BrokenCase{"DemoTextForNumber", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "demo = [ { a = \"1\" } ]\n",
                   "X.MDF:8: files[1].demo[1].a: expected a number (it is an int16 field)"},
        BrokenCase{"DemoTextTooLong",
                   HEAD FILE_HEAD "fields = [ { name = \"a\", offset = 0, kind = \"text\", width = 3 } ]\n" GOOD_KEYS
                             "demo = [ { a = \"abc\" } ]\n",
                   "X.MDF:8: files[1].demo[1].a: expected a text of at most 2 characters"},
        BrokenCase{"FileTwice", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS FILE_HEAD GOOD_FIELDS GOOD_KEYS,
                   "X.MDF:9: files[2].name: expected a file not declared before"},
        BrokenCase{"UnknownFileKey", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "rows = 3\n",
                   "X.MDF:8: files[1].rows: expected one of the keys name, record_length, fields, keys, demo, view"},
        BrokenCase{"ViewNotText", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "view = 3\n",
                   "X.MDF:8: files[1].view: expected the view's name in double quotes"},
        BrokenCase{"ViewName", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "view = \"Rates\"\n",
                   "X.MDF:8: files[1].view: expected a view name: a lower-case letter, then letters, digits or '_'"},
        BrokenCase{"ViewOfTheFilesTable", HEAD FILE_HEAD GOOD_FIELDS GOOD_KEYS "view = \"records\"\n",
                   "X.MDF:8: files[1].view: expected a view name that is none of the record file's own tables"},
        BrokenCase{"FieldCalledPosition",
                   HEAD FILE_HEAD "fields = [ { name = \"position\", offset = 0, kind = \"int16\" } ]\n",
                   "X.MDF:6: files[1].fields[1].name: expected a name other than position"},
        BrokenCase{"MenuNotTable", HEAD "menu = \"V\"\n", "X.MDF:3: menu: expected a table"},
        BrokenCase{"MenuKeyTwoLetters", HEAD "[menu]\nkey = \"VV\"\nlabel = \"x\"\n",
                   "X.MDF:4: menu.key: expected one letter or digit"},
        BrokenCase{"MenuKeyOfTheHost", HEAD "[menu]\nkey = \"g\"\nlabel = \"x\"\n",
                   "X.MDF:4: menu.key: expected a key the host menu does not use itself (it keeps A, P, W, G"},
        BrokenCase{"MenuLabelMissing", HEAD "[menu]\nkey = \"V\"\n", "X.MDF:3: menu.label: expected a text of 1 to 40"},
        BrokenCase{"MenuLabelWithEscape", HEAD "[menu]\nkey = \"V\"\nlabel = \"a\\u001b[2J\"\n",
                   "X.MDF:5: menu.label: expected a text of 1 to 40 printable characters"},
        BrokenCase{"MenuRight", HEAD "[menu]\nkey = \"V\"\nlabel = \"x\"\nrights = [\"root\"]\n",
                   "X.MDF:6: menu.rights: expected rights \"sysop\" or \"console\""},
        BrokenCase{"MenuUnknownKey", HEAD "[menu]\nkey = \"V\"\nlabel = \"x\"\ncolour = 3\n",
                   "X.MDF:6: menu.colour: expected only the keys key, label, rights"}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.name; });

}  // namespace
}  // namespace bbshost
