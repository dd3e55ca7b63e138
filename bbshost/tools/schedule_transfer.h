// schedule_transfer.h - the records of the modules' declared record files
// as text, for `bbshost schedules export` and `import`, in one of two forms
// that carry the same thing: every field a file's layout declares, by name,
// record by record in the order the file holds them.
//
// JSON: one object; "files" maps each file name to its records, each an
// object of its fields in the order declared (an int16 as a number, a text
// as a string):
//   {"files": {"RATES.DAT": [{"group": 1, "day": 1, "time": "08:00", "rate": 4}]}}
//
// CSV (RFC 4180 quoting): per file a line `file,NAME`, a header line of the
// declared field names in order, then one line per record; sections are
// parted by an empty line. Numbers are written bare, texts always in double
// quotes with each '"' doubled (a text may hold commas, quotes and line
// breaks), and a text that a spreadsheet would take for a formula (it
// begins with '=', '+', '-' or '@') or that begins with an apostrophe gets
// an apostrophe before it, which reading takes off again. Reading takes a
// text with or without quotes; a bare `file` in the first column begins a
// section.
//
// Exporting and importing again gives the same records, byte for byte: the
// bytes a layout does not declare, and those after a text's terminator, are
// zero in every record a module writes and are written zero again.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/core/shown_value.h"
#include "bbshost/records/record_layout.h"

namespace bbshost {

enum class TransferFormat { json, csv };

// The records of one file (each record_length bytes), in file order.
struct TransferFile {
    const RecordFileLayout *layout = nullptr;
    std::vector<std::string> records;
};

// Text that cannot be read as either form, or a value a field cannot hold;
// what() names the file, the record (1 for the first of its file) and the
// field, or the line of the text.
class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// FILES as text in FORMAT. Throws TransferError for a text field that is
// not UTF-8 in JSON (CSV carries any bytes).
std::string write_transfer(const std::vector<TransferFile> &files, TransferFormat format);

// A number of an int16 field outside -32768..32767 that read_transfer was
// asked to note rather than refuse: the record holds the nearer end of the
// range in its place, so that the module can say what range it takes.
struct WideNumber {
    std::size_t file = 0;    // index into the files read_transfer returns
    std::size_t record = 0;  // index into that file's records
    std::string field;
    std::string value;  // as the text wrote it (shown_value form)
};

// Reads TEXT, JSON when its first non-blank character is '{', else CSV,
// against LAYOUTS (the declared files a name may be one of), and encodes
// every record by its file's fields: each declared field given once, a
// number from -32768 to 32767 for an int16 field, a text that fits its
// width with its terminator for a text field. Returns the files in the
// order the text names them; a file named twice in CSV is refused (a JSON
// object keeps the last of a repeated name, a field's too). A text that is
// neither is named as what it is: blank, a JSON list, one that begins with a
// UTF-8 byte order mark. With WIDE, a number beyond 16 bits is noted there
// instead of refused (see WideNumber).
std::vector<TransferFile> read_transfer(std::string_view text, const std::vector<const RecordFileLayout *> &layouts,
                                        std::vector<WideNumber> *wide = nullptr);

}  // namespace bbshost
