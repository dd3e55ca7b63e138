// module_files.h - the record files a module declares in its description
// ([[files]], module_description.h): `bbshost init` creates them, each with
// its view (record_view.h), and with --demo writes their demo records; a
// module's start creates them for a module new to the data folder, then
// checks that each one in the data folder holds the declared record length
// and keys, and keeps its view up, before the module's init routine runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/messages/module_description.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"

namespace bbshost {

// The modules FOLDER holds a description of: the NAME of each regular file
// NAME.MDF there whose NAME is a valid module name, in name order. Empty when
// the folder holds none or cannot be read.
std::vector<std::string> described_modules(const std::filesystem::path &folder);

// Creates every file DESCRIPTION declares in FOLDER, empty but for its
// view, in the order declared, and adds each path to MADE as it is made (so
// that a caller can remove them again). Throws RecordError naming the file when one exists
// already or cannot be made; the files made before it are in MADE.
void create_declared_files(const std::filesystem::path &folder, const ModuleDescription &description,
                           std::vector<std::filesystem::path> &made);

// Creates the files DESCRIPTION declares in FOLDER, empty with their views,
// when none of them is there: the module is new to the folder (added to the
// configuration's module names). A module with some of its files there and
// others missing is no new one: nothing is made, and the check that follows
// names the missing file. Says on the console log which files it made.
// Throws RecordError naming the file that cannot be made (those made before
// it are removed again).
void create_files_of_new_module(const std::filesystem::path &folder, const ModuleDescription &description);

// Checks each declared file of FOLDER on DATABASE: it exists, is a record
// file, and holds the declared record length and keys. Returns normally when
// all do; throws RecordError naming the file, what differs and how to make
// the data folder otherwise. Keeps each file's view up (keep_view).
void check_declared_files(Database &database, const std::filesystem::path &folder,
                          const ModuleDescription &description);

// Makes the view of FILE (open, outside any routine) LAYOUT's
// (keep_record_view). Says so on the console log when it writes it; a view
// that cannot be written is said there too and the file is used without it.
void keep_view(RecordFile &file, const RecordFileLayout &layout);

// Writes the demo records of every declared file into FOLDER's files, opened
// on DATABASE, in one transaction (all or nothing). Throws RecordError.
void write_demo_records(Database &database, const std::filesystem::path &folder,
                        const ModuleDescription &description);

}  // namespace bbshost
