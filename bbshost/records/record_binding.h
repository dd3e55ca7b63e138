// record_binding.h - host-side helpers around the module's C record-file
// services (bbs/host_record_files.h), which act on active_database().
//
// Those services never let an error escape: a failure is recorded with
// host_fail() (the message names the file) and the call answers 0. A file that
// could not be opened gets a handle that refuses every operation.
#pragma once

#include "bbs/host_record_files.h"

namespace bbshost {

// Opens the host's class file (CLASSES.DAT of the data folder) through
// open_record_file and stores the handle in host_class_file. Returns true on
// success; false when it could not be opened (the failure is recorded with
// host_fail, host_class_file is then a handle that refuses every operation).
bool open_host_class_file();

// Closes every record file still open, the host class file included
// (host_class_file becomes null), and clears the current selection. For host
// shutdown, before the database is closed.
void close_all_record_files();

// The record file behind HANDLE, or null for a null, closed or refusing handle
// (for host code and tests that want the C++ API on a module's file).
class RecordFile;
RecordFile *record_file_of(RECORD_FILE handle);

}  // namespace bbshost
