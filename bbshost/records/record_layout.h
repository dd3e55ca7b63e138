// record_layout.h - a record file as a module describes it: the file's name,
// its record length, named fields and keys over those fields, the name of
// the SQLite view that shows its records by field, and records built from
// values by field name.
//
// A field is a run of bytes of every record:
//   int16  2 bytes, signed, least significant byte first
//   text   WIDTH bytes, zero-terminated (at most WIDTH - 1 characters), the
//          rest zero
// Fields need not cover the record (the gaps are reserved and stay zero) and
// never overlap. Each key is an ordered list of fields; its definition (the
// segments of record_definition.h) follows from the fields' offsets, widths
// and kinds.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bbshost/records/record_definition.h"

namespace bbshost {

struct FieldLayout {
    std::string name;          // a lower-case word, unique in the file
    std::uint16_t offset = 0;  // first byte in the record
    std::uint16_t width = 0;   // bytes; 2 for int16
    SegmentKind kind = SegmentKind::Text;
    bool holds_class = false;  // a text holding the name of a host class (`class delete` looks)

    friend bool operator==(const FieldLayout &, const FieldLayout &) = default;
};

struct RecordFileLayout {
    std::string name;               // plain file name in the data folder, e.g. "RATES.DAT"
    RecordDefinition definition;    // record length and keys
    std::vector<FieldLayout> fields;  // in the order declared
    std::vector<std::string> demo_records;  // records `bbshost init --demo` writes, each record-length bytes
    std::string view;               // the SQLite view of the file's records by field (record_view.h)

    // The field called NAME, or null.
    const FieldLayout *field(std::string_view name) const;

    friend bool operator==(const RecordFileLayout &, const RecordFileLayout &) = default;
};

// A value for one field: a number for an int16 field, a text for a text
// field.
using FieldValue = std::variant<std::int64_t, std::string>;

// A value given for a field the layout cannot hold; what() is "field NAME:
// expected WHAT".
class FieldValueError : public std::runtime_error {
public:
    FieldValueError(const std::string &field, std::string expected)
        : std::runtime_error("field " + field + ": expected " + expected), field_(field),
          expected_(std::move(expected)) {}
    const std::string &field() const { return field_; }
    const std::string &expected() const { return expected_; }

private:
    std::string field_;
    std::string expected_;
};

// A record of LAYOUT (record-length bytes, every byte zero first) with each
// named field of VALUES written in. Throws FieldValueError for a field the
// layout does not have, a number outside -32768..32767 or given for a text
// field, a text given for an int16 field, or a text that does not fit its
// field with its terminator; nothing is returned then.
std::string make_record(const RecordFileLayout &layout,
                        const std::vector<std::pair<std::string, FieldValue>> &values);

}  // namespace bbshost
