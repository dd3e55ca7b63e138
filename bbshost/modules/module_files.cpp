// module_files.cpp - creating, checking and filling the record files modules
// declare (module_files.h).
#include "bbshost/modules/module_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "bbshost/core/host_core.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/records/record_error.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/record_view.h"

namespace bbshost {
namespace {

// Works through the record files a module description declares: creates them, compares existing
// ones with their declaration, and fills them with demo records. Files are found by joining the
// folder with the declared name, so the same folder has to be passed to each step. Creation comes
// first, since checking and filling open the files. Keys are compared sorted by number, so their
// order of declaration does not matter.
std::vector<KeyDefinition> by_number(std::vector<KeyDefinition> keys) {
    std::sort(keys.begin(), keys.end(),
              [](const KeyDefinition &a, const KeyDefinition &b) { return a.number < b.number; });
    return keys;
}

}  // namespace

// Logs only when a view was written. A RecordError is logged and goes no further, so a failing
// view does not fail check_declared_files; other exceptions pass through.
void keep_view(RecordFile &file, const RecordFileLayout &layout) {
    try {
        if (keep_record_view(file, layout)) host_log(fmt::format("{}: wrote the view {}", file.name(), layout.view));
    } catch (const RecordError &e) {
        // The view is for reading the file with other tools; the host serves
        // the records without it.
        host_log(fmt::format("{}; the file is served without it", e.what()));
    }
}

std::vector<std::string> described_modules(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path &path = entry.path();
        const std::string name = path.stem().string();
        // The extension is compared exactly, so "CHARGE.MDF" counts and "CHARGE.mdf" does not.
        if (path.extension() == ".MDF" && valid_module_name(name) && entry.is_regular_file(error))
            names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void create_declared_files(const std::filesystem::path &folder, const ModuleDescription &description,
                           std::vector<std::filesystem::path> &made) {
    for (const RecordFileLayout &layout : description.files) {
        create_record_file(folder / layout.name, layout);
        // Added only after the file was created. If a later one throws, made still tells the
        // caller which files this call finished.
        made.push_back(folder / layout.name);
    }
}

void create_files_of_new_module(const std::filesystem::path &folder, const ModuleDescription &description) {
    if (description.files.empty()) return;  // nothing to make, nothing to say
    for (const RecordFileLayout &layout : description.files) {
        std::error_code error;
        // Anything under the name (a file, a broken link, one that cannot be
        // examined) means the module has been here: the check reports it.
        if (std::filesystem::symlink_status(folder / layout.name, error).type() !=
                std::filesystem::file_type::not_found)
            return;
    }
    std::vector<std::filesystem::path> made;
    try {
        create_declared_files(folder, description, made);
    } catch (...) {
        std::error_code error;
        for (const std::filesystem::path &path : made) std::filesystem::remove(path, error);
        throw;
    }
    std::string list;
    for (const RecordFileLayout &layout : description.files) list += (list.empty() ? "" : ", ") + layout.name;
    host_log(fmt::format("{}: the module is new to the data folder: created its record files {} (empty)",
                         description.file_name, list));
}

void check_declared_files(Database &database, const std::filesystem::path &folder,
                          const ModuleDescription &description) {
    for (const RecordFileLayout &layout : description.files) {
        std::error_code error;
        if (std::filesystem::symlink_status(folder / layout.name, error).type() ==
            std::filesystem::file_type::not_found)
            // Some of the module's files are there (create_files_of_new_module
            // made none): this one was lost, and an empty one would lose
            // what it held without a word.
            throw RecordError(fmt::format(
                "{}: the record file {} does not exist while other files {} declares do; put it "
                "back (from a backup), or remove all of the module's record files to have them "
                "made anew, empty",
                layout.name, (folder / layout.name).string(), description.file_name));
        RecordFile file(database, folder / layout.name, layout.definition.record_length);
        if (by_number(file.definition().keys) != by_number(layout.definition.keys))
            throw RecordError(fmt::format("{}: the record file's keys are not those {} declares; {}", layout.name,
                                          description.file_name, INIT_HINT));
        keep_view(file, layout);
    }
}

void write_demo_records(Database &database, const std::filesystem::path &folder,
                        const ModuleDescription &description) {
    // Every file is opened (attached) before the transaction begins.
    std::vector<std::unique_ptr<RecordFile>> files;
    for (const RecordFileLayout &layout : description.files)
        files.push_back(std::make_unique<RecordFile>(database, folder / layout.name, layout.definition.record_length));
    // Declared after files, so it is destroyed before them. One transaction covers all files: if
    // an insert throws, commit is not reached.
    RoutineTransaction transaction(database);
    for (std::size_t i = 0; i < description.files.size(); ++i)
        for (const std::string &record : description.files[i].demo_records) files[i]->insert(record.data());
    transaction.commit();
}

}  // namespace bbshost
