// record_view.h - the SQLite view every record file carries: its records
// decoded into named columns by the fields of its layout, so that any SQLite
// tool reads the file as a table, e.g.
//
//   sqlite3 RATES.DAT 'select * from schedule'
//
// The view's columns are "position" (the record's position) and then each
// field, in the order declared, under its own name: an int16 as a signed
// number, a text up to its first zero byte (the whole width when it has
// none). Bytes no field covers are not shown. The view lives in the record
// file itself and reads only that file's records table (in plain SQL, no
// function of the host's), so it works without the host; it is for reading:
// records are written through the record-file service as before.
//
// `bbshost init` creates each file with its view; when the host opens a
// file at start-up it makes the view the one the layout asks for (written
// only when it differs), and drops any other view of the file, so a view
// never shows a layout the file no longer has.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bbshost/records/record_file.h"
#include "bbshost/records/record_layout.h"

namespace bbshost {

// The view of a file declared without a view name: its name before the first
// dot in lower case, every character other than a-z, 0-9 and '_' as '_',
// with "file_" in front when it does not begin with a letter or begins with
// "sqlite_", at most 31 characters, and "_view" after it when that is the
// name of one of the file's own tables ("RATES.DAT" -> "rates",
// "RECORDS.DAT" -> "records_view").
std::string default_view_name(std::string_view file_name);

// What is wrong with NAME as a view name, as "a name ..." for an error's
// "expected"; empty when it is fine: a lower-case letter, then lower-case
// letters, digits or '_', at most 31 characters, and none of the file's own
// tables (record_file, record_key, key_segment, records, sqlite_...).
std::string view_name_problem(std::string_view name);

// The statement that creates the view of LAYOUT, as SQLite keeps it in the
// file: CREATE VIEW "<view>" AS SELECT position, <field>... FROM records.
std::string record_view_sql(const RecordFileLayout &layout);

// Creates the record file PATH with LAYOUT's definition and view, in one
// transaction. Throws RecordError as RecordFile::create does.
void create_record_file(const std::filesystem::path &path, const RecordFileLayout &layout);

// Makes the view of FILE (open, outside any routine) LAYOUT's: writes it,
// dropping every other view of the file, unless the file holds that view
// alone already. Returns true when it wrote. Throws RecordError naming the
// file and the view when the view cannot be read or written; the file's
// records are untouched then.
bool keep_record_view(RecordFile &file, const RecordFileLayout &layout);

}  // namespace bbshost
