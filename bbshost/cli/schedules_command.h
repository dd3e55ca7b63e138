// schedules_command.h - `bbshost schedules export DIR [--format json|csv]`
// and `bbshost schedules import DIR FILE [--replace] [--dry-run]`: the
// records of every record file the configured modules declare (their rate
// schedules, class maps, surcharges), as JSON or CSV (schedule_transfer.h),
// and back.
//
// Both start the host on DIR without a network, as `bbshost rates` does, and
// use its database: the host may be running on the folder meanwhile, and
// SQLite's locks keep the two apart (a lock is waited for as the other
// administration commands wait). Export reads every file in one read
// transaction. Import reads FILE, encodes each record by its file's declared
// fields, asks the module that declares the file to judge each record as its
// forms would (check_record, host_module_tools.h) and, only when every
// record passes, writes all files in one transaction, journaled as "cli":
// with --replace the files FILE names are emptied first, else the records
// are added. --dry-run checks and tells what would be written, and writes
// nothing. A refusal names the file, the record (1 for a file's first) and
// the field, and nothing is written.
#pragma once

#include <filesystem>

#include "bbshost/cli/cli.h"
#include "bbshost/tools/schedule_transfer.h"

namespace bbshost {

struct ImportOptions {
    bool replace = false;
    bool dry_run = false;
};

// Prints the export of FOLDER's declared record files on IO.out.
void schedules_export(const std::filesystem::path &folder, TransferFormat format, CliIo &io);
// Imports FILE into FOLDER's declared record files; says what it wrote (or
// would write) on IO.out. Throws CliError naming what failed.
void schedules_import(const std::filesystem::path &folder, const std::filesystem::path &file,
                      const ImportOptions &options, CliIo &io);

}  // namespace bbshost
