// known_files.h - the record files the host knows by name: the module's three
// data files and the host's own class file, with their definitions. The data
// folder created by `bbshost init` holds these; opening a file of one of these
// names also checks that its stored keys are the ones given here.
//
// Duplicates: key 5 of VELKOATE.DAT, key 1 of VELKOCLS.DAT and key 0 of
// VELKOCS.DAT admit duplicate values, so that nothing the sysop saves on a form
// is silently dropped (two schedules changing one group at the same minute,
// the same class twice on a form). Records with equal keys keep insertion
// order, so a lookup by such a key finds the one stored first.
#pragma once

#include <span>
#include <string_view>

#include "bbshost/records/record_definition.h"

namespace bbshost {

inline constexpr std::string_view RATE_FILE = "VELKOATE.DAT";        // RateEntry
inline constexpr std::string_view CLASS_MAP_FILE = "VELKOCLS.DAT";   // ClassMapEntry
inline constexpr std::string_view SURCHARGE_FILE = "VELKOCS.DAT";    // ClassSurcharge
inline constexpr std::string_view HOST_CLASS_FILE = "CLASSES.DAT";   // HostClassRecord

struct KnownFile {
    std::string_view name;
    const RecordDefinition *definition;
};

// Every known file, in the order `bbshost init` creates them.
std::span<const KnownFile> known_files();

// The definition of the known file NAME (exact, upper-case name), or null
// when NAME is not a known file.
const RecordDefinition *known_file_definition(std::string_view name);

}  // namespace bbshost
