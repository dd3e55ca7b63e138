// audit_report.cpp - `bbshost audit` (audit_report.h).
#include "bbshost/audit/audit_report.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <ostream>

#include "bbshost/audit/audit_journal.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/csv_field.h"
#include "bbshost/journal/journal_catch_up.h"
#include "bbshost/records/database.h"
#include "bbshost/records/statement.h"

namespace bbshost {
namespace {

// TEXT with control bytes shown as \xHH, so nothing in a row can act on the
// terminal.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The cast comes first because char may be signed: 0xE9 would then be negative, pass the
        // test below 0x20 and be escaped. As it is, bytes from 0x80 up, such as those of UTF-8
        // text, go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            out += fmt::format("\\x{:02x}", byte);
        else
            out += c;
    }
    return out;
}

// The test is for a channel being present, not for its value, so channel 0 still shows as "(ch
// 0)".
std::string who_of(const AuditRow &row) {
    return row.channel ? fmt::format("{} (ch {})", row.who, *row.channel) : row.who;
}

// An absent old or new value becomes an empty column, so a reader of the CSV cannot tell NULL from
// an empty text. With no rows the header line is still written.
void print_csv(const std::vector<AuditRow> &rows, std::ostream &out) {
    out << "id,time,who,channel,file,record,action,old_value,new_value\n";
    for (const AuditRow &r : rows)
        fmt::print(out, "{},{},{},{},{},{},{},{},{}\n", r.id, r.time, csv_field(r.who),
                   r.channel ? fmt::format("{}", *r.channel) : std::string(), csv_field(r.file),
                   csv_field(r.record), r.action, csv_field(r.old_value.value_or("")),
                   csv_field(r.new_value.value_or("")));
}

void print_listing(const std::vector<AuditRow> &rows, std::ostream &out) {
    // The starting widths are the lengths of the headings WHO and FILE, so an empty or narrow
    // listing still lines up.
    std::size_t who_width = 3, file_width = 4;
    for (const AuditRow &r : rows) {
        // Widths are measured on the escaped text, since that is what gets printed: a single byte
        // 0x07 takes four columns as \x07.
        who_width = std::max(who_width, shown(who_of(r)).size());
        file_width = std::max(file_width, shown(r.file).size());
    }
    // The caps limit padding, not content. fmt treats a width as a minimum, so a 40-character
    // actor is printed whole and only pushes the rest of its own line four columns to the right.
    who_width = std::min<std::size_t>(who_width, 36);
    file_width = std::min<std::size_t>(file_width, 16);
    fmt::print(out, "{:>5}  {:<19}  {:<{}}  {:<{}}  {:<6}  {}\n", "ID", "TIME", "WHO", who_width, "FILE", file_width,
               "ACTION", "RECORD");
    for (const AuditRow &r : rows) {
        fmt::print(out, "{:>5}  {:<19}  {:<{}}  {:<{}}  {:<6}  {}\n", r.id, shown(r.time), shown(who_of(r)),
                   who_width, shown(r.file), file_width, shown(r.action), shown(r.record));
        // Seven spaces are the five of the ID column plus its two-space gap, which puts the values
        // under TIME. A value that is present but empty still gets its line; only an absent one is
        // skipped.
        if (r.old_value) fmt::print(out, "{:>7}old: {}\n", "", shown(*r.old_value));
        if (r.new_value) fmt::print(out, "{:>7}new: {}\n", "", shown(*r.new_value));
    }
    fmt::print(out, "{} change{}\n", rows.size(), rows.size() == 1 ? "" : "s");
}

// An option that was not given stays empty, which read_audit_rows takes as no limit on that side.
// The rejected text goes through shown() because it is echoed in the message.
std::optional<std::string> checked_bound(const std::optional<std::string> &text, bool until, const char *option) {
    if (!text) return std::nullopt;
    std::optional<std::string> moment = audit_bound(*text, until);
    if (!moment)
        throw AuditError(fmt::format("{} \"{}\": expected \"YYYY-MM-DD HH:MM\", \"YYYY-MM-DD HH:MM:SS\" or "
                                     "\"YYYY-MM-DD\"",
                                     option, shown(*text)));
    return moment;
}

}  // namespace

std::optional<std::string> audit_bound(std::string_view text, bool until) {
    // A text that already parses is used as it stands, so UNTIL matters only for the shorter forms
    // completed below.
    if (parse_moment(text)) return std::string(text);
    std::string moment;
    // The length only picks the suffix; parse_moment then judges the completed text, so 16 or 10
    // characters of anything else still give nothing. With UNTIL true, a bound ending in 14:30
    // becomes 14:30:59, so changes made within that minute are included.
    if (text.size() == 16)
        moment = fmt::format("{}:{}", text, until ? "59" : "00");
    else if (text.size() == 10)
        moment = fmt::format("{} {}", text, until ? "23:59:59" : "00:00:00");
    if (!moment.empty() && parse_moment(moment)) return moment;
    return std::nullopt;
}

std::vector<AuditRow> read_audit_rows(sqlite3 *db, const std::optional<std::string> &since,
                                      const std::optional<std::string> &until) {
    std::vector<AuditRow> rows;
    if (!has_audit_table(db)) return rows;
    // Times are compared as text, which agrees with time order because every part has a fixed
    // width and the largest unit comes first. A bound left NULL makes its condition true for every
    // row. Sorting by id keeps the order of writing even where the clock was set back.
    Statement query(db,
                    "SELECT id, time, who, channel, file, record, action, old_value, new_value FROM main.audit_journal "
                    "WHERE (?1 IS NULL OR time >= ?1) AND (?2 IS NULL OR time <= ?2) ORDER BY id",
                    "host.db");
    Statement::Use use(query);
    if (since)
        query.bind_text(1, *since);
    else
        query.bind_null(1);
    if (until)
        query.bind_text(2, *until);
    else
        query.bind_null(2);
    // Both parameters must be bound before the first step. Texts are copied into the row's own
    // strings because SQLite may release column memory at the next step.
    while (query.step()) {
        AuditRow row;
        row.id = query.column_int(0);
        row.time = query.column_blob(1);
        row.who = query.column_blob(2);
        // NULL is tested before reading, as SQLite would otherwise deliver 0 and the row would
        // seem to belong to channel 0.
        if (!query.column_is_null(3)) row.channel = query.column_int(3);
        row.file = query.column_blob(4);
        row.record = query.column_blob(5);
        row.action = query.column_blob(6);
        if (!query.column_is_null(7)) row.old_value = std::string(query.column_blob(7));
        if (!query.column_is_null(8)) row.new_value = std::string(query.column_blob(8));
        rows.push_back(std::move(row));
    }
    return rows;
}

void audit_report(const std::filesystem::path &folder, const AuditOptions &options, std::ostream &out) {
    const std::optional<std::string> since = checked_bound(options.since, false, "--since");
    const std::optional<std::string> until = checked_bound(options.until, true, "--until");
    std::vector<AuditRow> rows;
    try {
        Database db(folder, Database::Create::Never);
        // The charges a host synced to its journal are on file first, as
        // for every other report of the folder.
        fold_journal_tail(folder, db.handle());
        rows = read_audit_rows(db.handle(), since, until);
    } catch (const std::runtime_error &e) {
        throw AuditError(fmt::format("data folder {}: {}", folder.string(), e.what()));
    }
    if (options.csv)
        print_csv(rows, out);
    else
        print_listing(rows, out);
}

}  // namespace bbshost
