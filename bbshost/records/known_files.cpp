// known_files.cpp - the definition of the host's class file (known_files.h).
//
//   CLASSES.DAT   HostClassRecord, 96 bytes
//     key 0  class_name               unique
#include "bbshost/records/known_files.h"

#include <array>

#include "bbs/host_session.h"

namespace bbshost {
namespace {

const RecordDefinition HOST_CLASS_DEFINITION{
    HOST_CLASS_RECORD_SIZE,
    {
        {0, {{0, CLASS_NAME_SIZE, SegmentKind::Text}}, false},
    }};

const std::array<KnownFile, 1> KNOWN_FILES{{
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
