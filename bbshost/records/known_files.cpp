// known_files.cpp - the definitions of the module's data files and of the
// host's class file (known_files.h).
//
//   VELKOATE.DAT  RateEntry, 12 bytes: group @0, day @2, time text6 @4, rate @10
//     key 3  rate                     duplicates (every entry of a schedule)
//     key 5  group, day, time         duplicates admitted
//   VELKOCLS.DAT  ClassMapEntry, 34 bytes: group @0, orig_class @2, dest_class @18
//     key 0  group                    duplicates (up to 20 entries a group)
//     key 1  group, orig_class        duplicates admitted
//   VELKOCS.DAT   ClassSurcharge, 20 bytes: class_name @0, surcharge @16, mask @18
//     key 0  class_name               duplicates admitted
//   CLASSES.DAT   HostClassRecord, 96 bytes
//     key 0  class_name               unique
#include "bbshost/records/known_files.h"

#include <array>

#include "bbs/host_session.h"

namespace bbshost {
namespace {

constexpr KeySegment int16_at(std::uint16_t offset) { return {offset, 2, SegmentKind::Int16}; }
constexpr KeySegment text_at(std::uint16_t offset, std::uint16_t length) {
    return {offset, length, SegmentKind::Text};
}

const RecordDefinition RATE_DEFINITION{
    12,
    {
        {3, {int16_at(10)}, true},
        {5, {int16_at(0), int16_at(2), text_at(4, 6)}, true},
    }};

const RecordDefinition CLASS_MAP_DEFINITION{
    34,
    {
        {0, {int16_at(0)}, true},
        {1, {int16_at(0), text_at(2, 16)}, true},
    }};

const RecordDefinition SURCHARGE_DEFINITION{
    20,
    {
        {0, {text_at(0, 16)}, true},
    }};

const RecordDefinition HOST_CLASS_DEFINITION{
    HOST_CLASS_RECORD_SIZE,
    {
        {0, {text_at(0, CLASS_NAME_SIZE)}, false},
    }};

const std::array<KnownFile, 4> KNOWN_FILES{{
    {RATE_FILE, &RATE_DEFINITION},
    {CLASS_MAP_FILE, &CLASS_MAP_DEFINITION},
    {SURCHARGE_FILE, &SURCHARGE_DEFINITION},
    {HOST_CLASS_FILE, &HOST_CLASS_DEFINITION},
}};

static_assert(sizeof(HostClassRecord) == HOST_CLASS_RECORD_SIZE, "host class record size");
static_assert(CLASS_NAME_SIZE == 16, "class name width of the class file key");

}  // namespace

std::span<const KnownFile> known_files() { return KNOWN_FILES; }

const RecordDefinition *known_file_definition(std::string_view name) {
    for (const auto &f : KNOWN_FILES)
        if (f.name == name) return f.definition;
    return nullptr;
}

}  // namespace bbshost
