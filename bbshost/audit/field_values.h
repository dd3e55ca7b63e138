// field_values.h - records as the audit journal writes them: a list of named
// values, decoded from a record file's bytes by the fields its layout
// declares, or taken from a table row.
//
// A value is written as the journal shows it: a number as digits, a text in
// double quotes with '"' and '\' escaped by '\' and every control byte as
// \xHH. A list is "name=value" items joined by single blanks, e.g.
//   group=1 day=1 time="08:00" rate=4
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bbshost/records/record_layout.h"

namespace bbshost {

struct NamedValue {
    std::string name;
    std::string value;  // written as above
    bool operator==(const NamedValue &) const = default;
};
using FieldList = std::vector<NamedValue>;

// TEXT in double quotes, escaped as above.
std::string quoted_value(std::string_view text);

// "name=value name=value ..." of every item of FIELDS.
std::string fields_text(const FieldList &fields);
// The same for the items whose value differs between OLD and NEW (by name;
// an item only one side has counts as changed), from SIDE's list.
std::string changed_text(const FieldList &old_fields, const FieldList &new_fields, const FieldList &side);

// RECORD (record_length bytes) decoded by LAYOUT's fields, in the order
// declared: an int16 as its number, a text up to its first zero byte.
FieldList decode_record(const RecordFileLayout &layout, std::string_view record);
// The fields of LAYOUT that some key orders by: together they say which
// record a record is (two records that agree on them are the same record,
// changed); in the order declared.
FieldList identity_of(const RecordFileLayout &layout, std::string_view record);

// RECORD as decode_record reads it: each field's bytes (a text's up to its
// first zero byte), every other byte zero. Two records decode alike exactly
// when these are equal, and decoding these gives what decoding RECORD does.
std::string canonical_record(const RecordFileLayout &layout, std::string_view record);
// The bytes of RECORD's identity fields in that form, in the order declared:
// equal for two records exactly when identity_of is.
std::string identity_bytes(const RecordFileLayout &layout, std::string_view record);

}  // namespace bbshost
