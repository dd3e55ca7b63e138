// startup_checks.h - the checks a data folder passes before the host opens
// anything in it, so that a folder the host could not serve from is refused
// at start-up with the file and the reason, instead of starting and failing
// quietly (or hanging) later.
//
// Every data file the host or a module will read (bbshost.toml, host.db, the
// record files, each module's description file and the message file it
// names, and a journal left beside an SQLite file) must be a regular file:
// a named pipe, a device or a directory is refused without being opened, so
// nothing can block on it. host.db and the record files must pass SQLite's
// quick integrity check, hold the tables and columns the host uses, and take
// a write transaction (a read-only file or mount is refused); the folder
// itself must take a new file (the rollback journals are made there). The
// configuration must give at least one channel.
//
// A file that does not exist passes these checks: opening it later reports
// it with the hint to create the data folder with `bbshost init`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/runtime/host_config.h"

namespace bbshost {

// "" when FILE is a regular file (a symbolic link to one counts) or does not
// exist; otherwise "FILE: is a named pipe, expected a regular file" and the
// like. Never opens FILE.
std::string regular_file_fault(const std::filesystem::path &file);

// Every check above for the data folder and modules of CONFIG; an empty list
// when the folder may be used, otherwise one line per fault, each naming the
// file and the reason.
std::vector<std::string> check_data_folder(const HostConfig &config);

}  // namespace bbshost
