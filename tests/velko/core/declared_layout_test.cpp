// declared_layout_test.cpp - the record files VELKO.MDF declares are the
// module's records of records.h, byte for byte: each file's name and record
// length, each field's offset, width and kind, and the keys the module looks
// records up by. This is the one place the description and the module's
// structs meet; the host knows the files only from the description.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "bbshost/messages/module_description.h"
#include "velko/core/records.h"

#ifndef VELKO_SOURCE_DATA
// Compares two independent accounts of the same records: kFiles, whose offsets and widths the
// compiler works out from the module's structs, and the layout parsed from the description by
// shipped. Files are compared as an ordered list, then fields by name and keys by number, and
// finally one demo record is copied into a real struct. The fallback path here is relative, so
// without a definition from the build the tests must run where a data directory can be found.
#define VELKO_SOURCE_DATA "data"
#endif

namespace {

using bbshost::SegmentKind;

// What one struct member requires of the description; the name is the lookup key, so it must match
// the declared field name exactly.
struct Field {
    const char *name;
    std::size_t offset;
    std::size_t width;
    SegmentKind kind;
};

// The order of fields matters: it is the order of the key's segments, so group, day, time is a
// different key from day, group, time.
struct Key {
    int number;
    std::vector<const char *> fields;
    bool duplicates;
};

struct File {
    const char *name;
    std::size_t record_length;
    std::vector<Field> fields;
    std::vector<Key> keys;
};

// The member name is turned into the field's text, so renaming a struct member also changes the
// name expected in the description. Offset and width follow the struct by themselves.
#define INT16_FIELD(type, member) {#member, offsetof(type, member), sizeof(type::member), SegmentKind::Int16}
#define TEXT_FIELD(type, member) {#member, offsetof(type, member), sizeof(type::member), SegmentKind::Text}

// Keep the files in the order of the description, because the first test compares the names as a
// sequence. Fields and keys may stand in any order, as they are looked up.
const File kFiles[] = {
    {RATE_FILE_NAME,
     sizeof(RateEntry),
     {INT16_FIELD(RateEntry, group), INT16_FIELD(RateEntry, day), TEXT_FIELD(RateEntry, time),
      INT16_FIELD(RateEntry, rate)},
     {{RATE_KEY_RATE, {"rate"}, true}, {RATE_KEY_GROUP_DAY_TIME, {"group", "day", "time"}, true}}},
    {CLASS_MAP_FILE_NAME,
     sizeof(ClassMapEntry),
     {INT16_FIELD(ClassMapEntry, group), TEXT_FIELD(ClassMapEntry, orig_class),
      TEXT_FIELD(ClassMapEntry, dest_class)},
     {{CLASS_MAP_KEY_GROUP, {"group"}, true}, {CLASS_MAP_KEY_GROUP_ORIG, {"group", "orig_class"}, true}}},
    {SURCHARGE_FILE_NAME,
     sizeof(ClassSurcharge),
     {TEXT_FIELD(ClassSurcharge, class_name), INT16_FIELD(ClassSurcharge, surcharge),
      INT16_FIELD(ClassSurcharge, group_mask)},
     {{SURCHARGE_KEY_CLASS, {"class_name"}, true}}},
};

// The widths in the table come from sizeof and would follow a changed member type, so the two-byte
// size is pinned separately for these members.
static_assert(sizeof(RateEntry::group) == 2 && sizeof(ClassSurcharge::surcharge) == 2, "int16 fields");

const bbshost::ModuleDescription &shipped() {
    // Parsed on the first call and kept until the program ends, so the layout pointers the tests
    // take from it stay valid.
    static const bbshost::ModuleDescription description =
        bbshost::parse_module_description(std::string(VELKO_SOURCE_DATA) + "/VELKO.MDF");
    return description;
}

TEST(DeclaredLayout, TheDescriptionDeclaresExactlyTheModulesFiles) {
    std::vector<std::string> declared, module;
    for (const bbshost::RecordFileLayout &layout : shipped().files) declared.push_back(layout.name);
    for (const File &file : kFiles) module.push_back(file.name);
    EXPECT_EQ(declared, module);
}

TEST(DeclaredLayout, EachFileMatchesItsStructFieldByFieldAndKeyByKey) {
    for (const File &file : kFiles) {
        SCOPED_TRACE(file.name);
        const bbshost::RecordFileLayout *layout = shipped().file(file.name);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->definition.record_length, file.record_length);
        // Counts are checked before the lookups, since looking up only the expected names would
        // not notice an additional declared field.
        ASSERT_EQ(layout->fields.size(), file.fields.size());
        for (const Field &field : file.fields) {
            SCOPED_TRACE(field.name);
            const bbshost::FieldLayout *declared = layout->field(field.name);
            ASSERT_NE(declared, nullptr);
            EXPECT_EQ(declared->offset, field.offset);
            EXPECT_EQ(declared->width, field.width);
            EXPECT_EQ(declared->kind, field.kind);
        }
        ASSERT_EQ(layout->definition.keys.size(), file.keys.size());
        for (const Key &key : file.keys) {
            SCOPED_TRACE("key " + std::to_string(key.number));
            const bbshost::KeyDefinition *declared = layout->definition.key(static_cast<int16_t>(key.number));
            ASSERT_NE(declared, nullptr);
            EXPECT_EQ(declared->duplicates, key.duplicates);
            // Key segments are rebuilt from the declared fields, whose offset, width and kind have
            // just been checked against the struct, and compared in order.
            std::vector<bbshost::KeySegment> segments;
            for (const char *name : key.fields) {
                const bbshost::FieldLayout *field = layout->field(name);
                ASSERT_NE(field, nullptr) << name;
                segments.push_back({field->offset, field->width, field->kind});
            }
            EXPECT_EQ(declared->segments, segments);
        }
    }
}

TEST(DeclaredLayout, DemoRecordsReadBackAsTheModulesRecords) {
    const bbshost::RecordFileLayout *rates = shipped().file(RATE_FILE_NAME);
    ASSERT_NE(rates, nullptr);
    ASSERT_FALSE(rates->demo_records.empty());
    RateEntry first;
    // The size must match before the copy below, which reads sizeof first bytes from the record.
    ASSERT_EQ(rates->demo_records.front().size(), sizeof first);
    std::memcpy(&first, rates->demo_records.front().data(), sizeof first);
    EXPECT_EQ(first.group, 1);
    EXPECT_EQ(first.day, 1);
    EXPECT_STREQ(first.time, "08:00");
    EXPECT_EQ(first.rate, 4);
}

}  // namespace
