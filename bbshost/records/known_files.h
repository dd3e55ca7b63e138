// known_files.h - the record file the host keeps itself: its class file, with
// its definition and its layout by field (for the file's view,
// record_view.h). The record files of modules are declared in their
// description files (module_description.h) and checked when a module starts
// (module_files.h); opening the class file also checks that its stored keys
// are the ones given here.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "bbshost/records/record_definition.h"
#include "bbshost/records/record_layout.h"

namespace bbshost {

inline constexpr std::string_view HOST_CLASS_FILE = "CLASSES.DAT";   // HostClassRecord

struct KnownFile {
    std::string_view name;
    const RecordDefinition *definition;
    const RecordFileLayout *layout = nullptr;  // its fields and view; null: none known
};

// Every file of the host's own, in the order `bbshost init` creates them.
std::span<const KnownFile> known_files();

// The definition of the host's file NAME (exact, upper-case name), or null
// when NAME is none of them.
const RecordDefinition *known_file_definition(std::string_view name);
// The layout of the host's file NAME, or null likewise.
const RecordFileLayout *known_file_layout(std::string_view name);

// Creates FOLDER/<name> of FILE, with its view when its layout is known.
// Throws RecordError as RecordFile::create does.
void create_known_file(const std::filesystem::path &folder, const KnownFile &file);

}  // namespace bbshost
