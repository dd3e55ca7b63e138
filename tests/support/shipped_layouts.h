// shipped_layouts.h - the record files of the shipped module as its
// description (VELKO.MDF of the source tree's data folder) declares them, for
// tests and benchmarks that use those files without starting the module, and
// the host's own files beside them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/messages/module_description.h"
#include "bbshost/records/known_files.h"

#ifndef VELKO_SOURCE_DATA
#define VELKO_SOURCE_DATA "data"
#endif

namespace shipped {

inline constexpr std::string_view RATE_FILE = "VELKOATE.DAT";
inline constexpr std::string_view CLASS_MAP_FILE = "VELKOCLS.DAT";
inline constexpr std::string_view SURCHARGE_FILE = "VELKOCS.DAT";
inline constexpr std::string_view HOST_CLASS_FILE = bbshost::HOST_CLASS_FILE;

// The shipped description, read once.
inline const bbshost::ModuleDescription &description() {
    static const bbshost::ModuleDescription read =
        bbshost::parse_module_description(std::filesystem::path(VELKO_SOURCE_DATA) / "VELKO.MDF");
    return read;
}

// The files the description declares, then the host's own.
inline std::vector<bbshost::KnownFile> record_files() {
    std::vector<bbshost::KnownFile> files;
    for (const bbshost::RecordFileLayout &layout : description().files)
        files.push_back({layout.name, &layout.definition, &layout});
    for (const bbshost::KnownFile &file : bbshost::known_files()) files.push_back(file);
    return files;
}

// The definition of NAME, one of record_files(). Throws std::logic_error
// for any other name.
inline const bbshost::RecordDefinition &definition(std::string_view name) {
    for (const bbshost::KnownFile &file : record_files())
        if (file.name == name) return *file.definition;
    throw std::logic_error("no shipped record file " + std::string(name));
}

}  // namespace shipped
