// known_files.cpp - the definition of the host's class file (known_files.h).
//
//   CLASSES.DAT   HostClassRecord, 96 bytes, view "classes"
//     key 0  class_name               unique
#include "bbshost/records/known_files.h"

#include <array>
#include <cstddef>
#include <string>

#include "bbs/host_session.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/record_view.h"

namespace bbshost {
namespace {

// Describes the host's class file once and serves that description to file creation, to lookups by
// name and to the key check made when a record file is opened. A one-entry table, built on first
// use, ties the file name to its layout and to the definition inside that layout. Both lookups
// search this table and answer null for other names.
static_assert(sizeof(HostClassRecord) == HOST_CLASS_RECORD_SIZE, "host class record size");
static_assert(CLASS_NAME_SIZE == 16, "class name width of the class file key");

// The class file by field; its view is "classes".
RecordFileLayout host_class_layout() {
    RecordFileLayout layout;
    layout.name = std::string(HOST_CLASS_FILE);
    // Key 0 is bytes 0 to 15 of the record. The closing false rules out duplicates, so inserting a
    // second record with the same name is refused.
    layout.definition = {HOST_CLASS_RECORD_SIZE, {{0, {{0, CLASS_NAME_SIZE, SegmentKind::Text}}, false}}};
    layout.fields = {
        {"class_name", offsetof(HostClassRecord, class_name), CLASS_NAME_SIZE, SegmentKind::Text},
        {"description", offsetof(HostClassRecord, description), sizeof(HostClassRecord::description),
         SegmentKind::Text},
        {"flags", offsetof(HostClassRecord, flags), 2, SegmentKind::Int16},
    };
    layout.view = "classes";
    return layout;
}

const std::array<KnownFile, 1> &known() {
    // Static because the table entry points into this object, and callers keep using those
    // pointers after the call.
    static const RecordFileLayout host_class = host_class_layout();
    static const std::array<KnownFile, 1> files{{
        {HOST_CLASS_FILE, &host_class.definition, &host_class},
    }};
    return files;
}

}  // namespace

std::span<const KnownFile> known_files() { return known(); }

const RecordDefinition *known_file_definition(std::string_view name) {
    for (const auto &f : known())
        if (f.name == name) return f.definition;
    return nullptr;
}

const RecordFileLayout *known_file_layout(std::string_view name) {
    for (const auto &f : known())
        if (f.name == name) return f.layout;
    return nullptr;
}

void create_known_file(const std::filesystem::path &folder, const KnownFile &file) {
    const std::filesystem::path path = folder / std::string(file.name);
    // Without a layout the definition alone is used, so it must not be null then.
    if (file.layout != nullptr)
        create_record_file(path, *file.layout);
    else
        RecordFile::create(path, *file.definition);
}

}  // namespace bbshost
