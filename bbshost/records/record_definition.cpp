// record_definition.cpp - key encodings and the validation of a record file's
// definition (record_definition.h).
#include "bbshost/records/record_definition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "bbshost/records/record_error.h"

namespace bbshost {
namespace {

// Turns key values into byte strings that sort as the keys do, and checks a definition before a
// file is created or used with it. A lookup encodes the caller's value and an insert encodes the
// record's own bytes; both go segment by segment through the same helper, so equal fields give
// equal encodings. The encoders check no bounds and rely on validate() having passed. The kind
// names are the text form in which a file stores its segment kinds.
struct KindName {
    SegmentKind kind;
    std::string_view name;
};
constexpr KindName KIND_NAMES[] = {{SegmentKind::Int16, "int16"}, {SegmentKind::Text, "text"}};

// Appends the encoding of one segment whose bytes start at BYTES.
void encode_segment(const KeySegment &segment, const unsigned char *bytes, std::string &out) {
    // For example, 258 is stored as 02 01 and becomes 81 02, while -2 is stored as FE FF and
    // becomes 7F FE, which sorts first.
    if (segment.kind == SegmentKind::Int16) {
        // Little-endian two's complement -> big-endian with the sign bit
        // flipped: unsigned byte order then equals signed number order.
        out.push_back(static_cast<char>(bytes[1] ^ 0x80));
        out.push_back(static_cast<char>(bytes[0]));
    } else {
        // The full width counts, zero bytes included, so texts that differ only in their padding
        // are different keys.
        out.append(reinterpret_cast<const char *>(bytes), segment.length);
    }
}

}  // namespace

std::string_view segment_kind_name(SegmentKind kind) {
    for (const auto &k : KIND_NAMES)
        if (k.kind == kind) return k.name;
    // parse_segment_kind() does not accept this text back.
    return "?";
}

bool parse_segment_kind(std::string_view name, SegmentKind &kind) {
    for (const auto &k : KIND_NAMES) {
        if (k.name == name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

std::size_t KeyDefinition::value_length() const {
    std::size_t n = 0;
    for (const auto &s : segments) n += s.length;
    return n;
}

std::string KeyDefinition::encode_value(const void *value) const {
    const auto *bytes = static_cast<const unsigned char *>(value);
    std::string out;
    out.reserve(value_length());
    for (const auto &s : segments) {
        encode_segment(s, bytes, out);
        // A key value is packed, so segment offsets play no part here: with segments of 16 and 2
        // bytes, the second starts at byte 16 wherever it lies in the record.
        bytes += s.length;
    }
    return out;
}

std::string KeyDefinition::encode_record(const void *record) const {
    const auto *bytes = static_cast<const unsigned char *>(record);
    std::string out;
    out.reserve(value_length());
    for (const auto &s : segments) encode_segment(s, bytes + s.offset, out);
    return out;
}

const KeyDefinition *RecordDefinition::key(std::int16_t number) const {
    // Searched by number because the keys may stand in any order. The result points into the
    // vector, so adding keys can invalidate it.
    auto it = std::find_if(keys.begin(), keys.end(),
                           [number](const KeyDefinition &k) { return k.number == number; });
    return it == keys.end() ? nullptr : &*it;
}

void RecordDefinition::validate(std::string_view file) const {
    auto fail = [file](const std::string &what) {
        throw RecordError(fmt::format("{}: invalid record file definition: {}", file, what));
    };
    if (record_length < 1 || record_length > MAX_RECORD_LENGTH)
        fail(fmt::format("record length {} is not between 1 and {}", record_length,
                         MAX_RECORD_LENGTH));
    if (keys.empty()) fail("no key");
    std::set<std::int16_t> numbers;
    for (const auto &k : keys) {
        if (k.number < 0 || k.number > MAX_KEY_NUMBER)
            fail(fmt::format("key number {} is not between 0 and {}", k.number, MAX_KEY_NUMBER));
        // The number also names the key's column and index, so it can occur only once.
        if (!numbers.insert(k.number).second) fail(fmt::format("key {} is defined twice", k.number));
        if (k.segments.empty()) fail(fmt::format("key {} has no segment", k.number));
        for (std::size_t i = 0; i < k.segments.size(); ++i) {
            const auto &s = k.segments[i];
            if (s.length == 0) fail(fmt::format("key {} segment {} is empty", k.number, i));
            if (s.kind == SegmentKind::Int16 && s.length != 2)
                fail(fmt::format("key {} segment {}: an int16 segment is 2 bytes, not {}", k.number,
                                 i, s.length));
            // Added as size_t, so the sum cannot wrap at 16 bits. In a 96-byte record, offset 80
            // with length 16 just fits; offset 81 fails.
            if (std::size_t{s.offset} + s.length > record_length)
                fail(fmt::format("key {} segment {} (offset {}, length {}) lies outside the "
                                 "{}-byte record",
                                 k.number, i, s.offset, s.length, record_length));
        }
    }
}

}  // namespace bbshost
