// record_layout.cpp - field lookup and records built by field name
// (record_layout.h).
#include "bbshost/records/record_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "bbshost/core/shown_value.h"

namespace bbshost {

// Builds a fixed-length binary record from name and value pairs. make_record starts with a zeroed
// buffer, resolves each name through field(), and passes the match to write_field, which checks
// type and range before it changes a byte. The buffer is local until returned, so an exception
// discards a half-filled record.
const FieldLayout *RecordFileLayout::field(std::string_view name) const {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldLayout &f) { return f.name == name; });
    return it == fields.end() ? nullptr : &*it;
}

namespace {

void write_field(const FieldLayout &field, const FieldValue &value, std::string &record) {
    char *at = record.data() + field.offset;
    if (field.kind == SegmentKind::Int16) {
        const auto *number = std::get_if<std::int64_t>(&value);
        if (number == nullptr)
            throw FieldValueError(field.name, "a number (it is an int16 field)");
        if (*number < INT16_MIN || *number > INT16_MAX)
            throw FieldValueError(field.name, fmt::format("a number from -32768 to 32767, not {}", *number));
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(*number));
        at[0] = static_cast<char>(bits & 0xff);
        at[1] = static_cast<char>(bits >> 8);
        return;
    }
    const auto *text = std::get_if<std::string>(&value);
    if (text == nullptr)
        throw FieldValueError(field.name, "a text (it is a text field)");
    // A NUL would end the text where the record is read: refused, not cut.
    if (text->find('\0') != std::string::npos)
        throw FieldValueError(field.name, fmt::format("a text without a NUL byte, not \"{}\"", shown_value(*text)));
    if (text->size() >= field.width)
        throw FieldValueError(field.name, fmt::format("a text of at most {} characters", field.width - 1));
    std::memcpy(at, text->data(), text->size());
}

}  // namespace

std::string make_record(const RecordFileLayout &layout,
                        const std::vector<std::pair<std::string, FieldValue>> &values) {
    std::string record(layout.definition.record_length, '\0');
    for (const auto &[name, value] : values) {
        const FieldLayout *field = layout.field(name);
        if (field == nullptr)
            throw FieldValueError(name, fmt::format("a field of {}", layout.name));
        write_field(*field, value, record);
    }
    return record;
}

}  // namespace bbshost
