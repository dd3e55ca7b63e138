// known_files.h - the record file the host keeps itself: its class file, with
// its definition. The record files of modules are declared in their
// description files (module_description.h) and checked when a module starts
// (module_files.h); opening the class file also checks that its stored keys
// are the ones given here.
#pragma once

#include <span>
#include <string_view>

#include "bbshost/records/record_definition.h"

namespace bbshost {

inline constexpr std::string_view HOST_CLASS_FILE = "CLASSES.DAT";   // HostClassRecord

struct KnownFile {
    std::string_view name;
    const RecordDefinition *definition;
};

// Every file of the host's own, in the order `bbshost init` creates them.
std::span<const KnownFile> known_files();

// The definition of the host's file NAME (exact, upper-case name), or null
// when NAME is none of them.
const RecordDefinition *known_file_definition(std::string_view name);

}  // namespace bbshost
