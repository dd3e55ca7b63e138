// field_values.cpp - records as named values (field_values.h).
#include "bbshost/audit/field_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace bbshost {
namespace {

// A field counts as a key field when some segment of any key starts at its offset; lengths are not
// compared. A field that begins further inside a longer segment is therefore not one.
bool is_key_field(const RecordFileLayout &layout, const FieldLayout &field) {
    for (const KeyDefinition &key : layout.definition.keys)
        for (const KeySegment &segment : key.segments)
            if (segment.offset == field.offset) return true;
    return false;
}

std::string field_value(const FieldLayout &field, std::string_view record) {
    // A record too short for the whole field yields "?" instead of a partial value, which also
    // keeps the reads below in bounds. For an Int16 this relies on the field's width being at
    // least 2.
    if (static_cast<std::size_t>(field.offset) + field.width > record.size()) return "?";
    const char *at = record.data() + field.offset;
    if (field.kind == SegmentKind::Int16) {
        // The low byte comes first: 0x2C 0x01 gives 300, and 0xFF 0xFF gives -1 after the signed
        // cast. Without the unsigned casts a low byte of 0x80 or more could be sign-extended and
        // overwrite the high byte.
        const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) |
                                                     (static_cast<unsigned char>(at[1]) << 8));
        return fmt::format("{}", static_cast<std::int16_t>(bits));
    }
    std::string_view text(at, field.width);
    // With no zero byte, find returns npos and min keeps the full width.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    return quoted_value(text);
}

// The bytes FIELD of RECORD decodes from: a text's up to its first zero
// byte; none for a field outside the record (which decodes as "?" whatever
// the record holds).
std::string_view decoded_bytes(const FieldLayout &field, std::string_view record) {
    if (static_cast<std::size_t>(field.offset) + field.width > record.size()) return {};
    std::string_view bytes = record.substr(field.offset, field.width);
    if (field.kind == SegmentKind::Text) bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
    return bytes;
}

}  // namespace

std::string quoted_value(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well as the quote, so a literal \x07 typed as text (shown as
        // \\x07) differs from the control byte 0x07.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string fields_text(const FieldList &fields) {
    std::string out;
    for (const NamedValue &f : fields) {
        if (!out.empty()) out += ' ';
        out += f.name + "=" + f.value;
    }
    return out;
}

// SIDE is the list to print from, OLD_FIELDS or NEW_FIELDS, so a caller gets the two halves of an
// update with two calls. If rate goes from 5 to 7 and name stays "A", the old side gives rate=5
// and the new side rate=7.
std::string changed_text(const FieldList &old_fields, const FieldList &new_fields, const FieldList &side) {
    auto value_in = [](const FieldList &list, const std::string &name) -> const std::string * {
        for (const NamedValue &f : list)
            if (f.name == name) return &f.value;
        return nullptr;
    };
    FieldList changed;
    for (const NamedValue &f : side) {
        const std::string *before = value_in(old_fields, f.name);
        const std::string *after = value_in(new_fields, f.name);
        // A name missing from either list counts as changed. The comparison is between decoded
        // values, so bytes that do not show in them make no difference.
        if (!before || !after || *before != *after) changed.push_back(f);
    }
    return fields_text(changed);
}

FieldList decode_record(const RecordFileLayout &layout, std::string_view record) {
    FieldList out;
    for (const FieldLayout &field : layout.fields) out.push_back({field.name, field_value(field, record)});
    return out;
}

FieldList identity_of(const RecordFileLayout &layout, std::string_view record) {
    FieldList out;
    for (const FieldLayout &field : layout.fields)
        if (is_key_field(layout, field)) out.push_back({field.name, field_value(field, record)});
    return out;
}

std::string canonical_record(const RecordFileLayout &layout, std::string_view record) {
    // Starting from zeros drops what decoding ignores: bytes no field covers and leftovers after a
    // text's zero byte. Records differing only there come out equal, as "AB\0xy" and "AB\0\0\0" do
    // in a five-byte text field.
    std::string out(record.size(), '\0');
    for (const FieldLayout &field : layout.fields) {
        const std::string_view bytes = decoded_bytes(field, record);
        out.replace(field.offset, bytes.size(), bytes);
    }
    return out;
}

std::string identity_bytes(const RecordFileLayout &layout, std::string_view record) {
    std::string out;
    for (const FieldLayout &field : layout.fields) {
        if (!is_key_field(layout, field)) continue;
        const std::string_view bytes = decoded_bytes(field, record);
        out.append(bytes);
        // Padding to the full width keeps field boundaries fixed. With two three-byte texts,
        // "AB","C" and "A","BC" would both join to "ABC" without it and be taken for the same
        // record.
        out.append(field.width - bytes.size(), '\0');
    }
    return out;
}

}  // namespace bbshost
