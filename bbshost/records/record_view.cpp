// record_view.cpp - the SQLite view of a record file (record_view.h).
//
// SQLite before 3.41 has no function that turns bytes into a number, so an
// int16 field is decoded from the hex text of its two bytes: each hex digit's
// place in '0123456789ABCDEF' is its value, the low byte comes first, and
// the unsigned value is folded into -32768..32767. A text field is its bytes
// up to the first zero, read as text.
#include "bbshost/records/record_view.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "bbshost/records/record_error.h"
#include "bbshost/records/statement.h"

namespace bbshost {
namespace {

constexpr std::size_t view_name_max = 31;

// The tables of every record file (record_file.h), which no view may be
// named after.
constexpr std::array<std::string_view, 4> kFileTables = {"record_file", "record_key", "key_segment", "records"};

bool reserved(std::string_view name) {
    return std::find(kFileTables.begin(), kFileTables.end(), name) != kFileTables.end() ||
           name.rfind("sqlite_", 0) == 0;
}

// NAME as an SQL identifier in double quotes.
std::string sql_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The value (0..15) of hex digit K (from 1) of HEX, an SQL expression.
std::string nibble(const std::string &hex, int k) {
    return fmt::format("(instr('0123456789ABCDEF', substr({}, {}, 1)) - 1)", hex, k);
}

// The SQL expression of FIELD's value in column data.
std::string field_expression(const FieldLayout &field) {
    const unsigned from = field.offset + 1u;  // substr counts from 1
    if (field.kind == SegmentKind::Int16) {
        const std::string hex = fmt::format("hex(substr(data, {}, 2))", from);
        const std::string unsigned_value = fmt::format("{} * 4096 + {} * 256 + {} * 16 + {}", nibble(hex, 3),
                                                       nibble(hex, 4), nibble(hex, 1), nibble(hex, 2));
        return fmt::format("(({}) + 32768) % 65536 - 32768", unsigned_value);
    }
    const std::string bytes = fmt::format("substr(data, {}, {})", from, field.width);
    return fmt::format("CAST(CASE instr({0}, x'00') WHEN 0 THEN {0} ELSE substr(data, {1}, instr({0}, x'00') - 1) END "
                       "AS TEXT)",
                       bytes, from);
}

// CREATE VIEW of LAYOUT, its name after PREFIX ("" or "\"rf1\".").
std::string view_sql(const RecordFileLayout &layout, std::string_view prefix) {
    std::string columns = "position";
    for (const FieldLayout &field : layout.fields)
        columns += fmt::format(", {} AS \"{}\"", field_expression(field), field.name);
    return fmt::format("CREATE VIEW {}\"{}\" AS SELECT {} FROM records", prefix, layout.view, columns);
}

}  // namespace

std::string default_view_name(std::string_view file_name) {
    std::string name(file_name.substr(0, file_name.find('.')));
    for (char &c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) c = '_';
    }
    if (name.empty() || name[0] < 'a' || name[0] > 'z' || name.rfind("sqlite_", 0) == 0) name = "file_" + name;
    if (name.size() > view_name_max) name.resize(view_name_max);
    if (reserved(name)) name += "_view";  // one of the file's tables: short enough to take it
    return name;
}

std::string view_name_problem(std::string_view name) {
    const bool word = !name.empty() && name.size() <= view_name_max && name[0] >= 'a' && name[0] <= 'z' &&
                      std::all_of(name.begin(), name.end(), [](char c) {
                          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                      });
    if (!word)
        return fmt::format("a view name: a lower-case letter, then letters, digits or '_', at most {}", view_name_max);
    if (reserved(name))
        return fmt::format("a view name that is none of the record file's own tables ({}, sqlite_...)",
                           fmt::join(kFileTables, ", "));
    return {};
}

std::string record_view_sql(const RecordFileLayout &layout) { return view_sql(layout, ""); }

void create_record_file(const std::filesystem::path &path, const RecordFileLayout &layout) {
    RecordFile::create(path, layout.definition, record_view_sql(layout));
}

bool keep_record_view(RecordFile &file, const RecordFileLayout &layout) {
    Database &database = file.database();
    sqlite3 *db = database.handle();
    const std::string context = fmt::format("{}: the view {}", file.name(), layout.view);
    const std::string wanted = record_view_sql(layout);
    std::vector<std::pair<std::string, std::string>> views;  // name, sql
    {
        Statement read(db, fmt::format("SELECT name, sql FROM \"{}\".sqlite_master WHERE type = 'view'", file.schema()),
                       context);
        Statement::Use use(read);
        while (read.step()) views.emplace_back(std::string(read.column_blob(0)), std::string(read.column_blob(1)));
    }
    if (views.size() == 1 && views.front().first == layout.view && views.front().second == wanted) return false;
    if (database.in_routine())
        throw RecordError(fmt::format("{}: cannot be written inside a routine", context));

    const std::string prefix = fmt::format("\"{}\".", file.schema());
    std::string sql = "BEGIN;";
    for (const auto &[name, text] : views) sql += fmt::format("DROP VIEW {}{};", prefix, sql_name(name));
    sql += view_sql(layout, prefix) + ";COMMIT;";
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw RecordError(fmt::format("{}: cannot be written: {}", context, message));
    }
    return true;
}

}  // namespace bbshost
