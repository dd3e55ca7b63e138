// audit_report.h - `bbshost audit`: the rows of the audit journal
// (audit_journal.h) in a time window, as a readable listing or as CSV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace bbshost {

// A bad option or a data folder that cannot be read; what() says which.
class AuditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AuditRow {
    std::int64_t id = 0;
    std::string time;
    std::string who;
    std::optional<std::int64_t> channel;
    std::string file;
    std::string record;
    std::string action;
    std::optional<std::string> old_value;
    std::optional<std::string> new_value;
};

struct AuditOptions {
    std::optional<std::string> since;  // see audit_bound
    std::optional<std::string> until;
    bool csv = false;
};

// The moment a --since (UNTIL false) or --until (UNTIL true) bound names:
// "YYYY-MM-DD HH:MM" (the whole minute: from :00, up to :59),
// "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD" (the whole day). Nothing when TEXT
// is none of these.
std::optional<std::string> audit_bound(std::string_view text, bool until);

// The journal rows of DB from SINCE to UNTIL (moments as audit_bound gives
// them; both ends included), in the order written. None when DB has no
// journal table.
std::vector<AuditRow> read_audit_rows(sqlite3 *db, const std::optional<std::string> &since,
                                      const std::optional<std::string> &until);

// Prints the journal of the data folder FOLDER on OUT: a listing (one line a
// change, then its old and new values), or with CSV every column as
// comma-separated values with a header line (RFC 4180 quoting; a text that
// a spreadsheet would take for a formula gets a leading apostrophe). Throws
// AuditError for a bad bound or a folder without host.db.
void audit_report(const std::filesystem::path &folder, const AuditOptions &options, std::ostream &out);

}  // namespace bbshost
