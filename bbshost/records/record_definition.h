// record_definition.h - the definition of a keyed record file: the record
// length and the keys, each an ordered list of segments of the record.
//
// A key orders records by the concatenation of its segments:
//   Int16  2 bytes, signed, least significant byte first; ordered as numbers
//   Text   fixed width; ordered byte by byte (unsigned) over the whole width
// Records with equal keys keep their insertion order.
//
// The key VALUE a caller passes to a lookup is laid out as the segments'
// bytes one after the other, in segment order (value_length() bytes).
//
// Inside the file each key is kept in an order-preserving encoding, so that a
// plain byte comparison (memcmp) of two encodings orders them as the key does:
//   Int16  2 bytes big-endian with the sign bit flipped (-32768 -> 00 00,
//          -1 -> 7F FF, 0 -> 80 00, 32767 -> FF FF)
//   Text   the bytes as they are
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

enum class SegmentKind : std::uint8_t { Int16, Text };

// "int16" / "text", as stored in a record file's definition.
std::string_view segment_kind_name(SegmentKind kind);
// Parses a stored kind name. Returns false for an unknown name.
bool parse_segment_kind(std::string_view name, SegmentKind &kind);

struct KeySegment {
    std::uint16_t offset = 0;  // first byte in the record
    std::uint16_t length = 0;  // bytes; 2 for Int16
    SegmentKind kind = SegmentKind::Text;

    friend bool operator==(const KeySegment &, const KeySegment &) = default;
};

struct KeyDefinition {
    std::int16_t number = 0;           // key number, 0 to MAX_KEY_NUMBER
    std::vector<KeySegment> segments;  // in order of significance
    bool duplicates = false;           // may several records hold one value?

    // Bytes of a key value: the sum of the segment lengths.
    std::size_t value_length() const;
    // The encoding of a key value of value_length() bytes at VALUE.
    std::string encode_value(const void *value) const;
    // The encoding of this key's value in RECORD (a whole record).
    std::string encode_record(const void *record) const;

    friend bool operator==(const KeyDefinition &, const KeyDefinition &) = default;
};

struct RecordDefinition {
    static constexpr std::int16_t MAX_KEY_NUMBER = 99;
    static constexpr std::uint16_t MAX_RECORD_LENGTH = 32767;

    std::uint16_t record_length = 0;
    std::vector<KeyDefinition> keys;  // any order; numbers distinct

    // The key numbered NUMBER, or null when the file has none.
    const KeyDefinition *key(std::int16_t number) const;

    // Checks the definition: a record length of 1 to MAX_RECORD_LENGTH, at
    // least one key, key numbers distinct and within 0 to MAX_KEY_NUMBER, every
    // key with at least one segment, every segment non-empty and inside the
    // record, Int16 segments 2 bytes long. Returns normally when it holds;
    // throws RecordError naming FILE and the first fault otherwise.
    void validate(std::string_view file) const;

    friend bool operator==(const RecordDefinition &, const RecordDefinition &) = default;
};

}  // namespace bbshost
