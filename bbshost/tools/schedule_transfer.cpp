// schedule_transfer.cpp - record files as JSON or CSV and back
// (schedule_transfer.h).
#include "bbshost/tools/schedule_transfer.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

namespace bbshost {
namespace {

using Values = std::vector<std::pair<std::string, FieldValue>>;

// Builds the number from two bytes, low byte first. The bytes go through unsigned char so that one
// above 127 does not sign-extend and overwrite the other half: FE FF gives 0xFFFE, which the cast
// to int16_t turns into -2. Indexing is unchecked, so the record must reach at least offset + 2
// bytes.
std::int64_t int16_at(std::string_view record, const FieldLayout &field) {
    const auto low = static_cast<unsigned char>(record[field.offset]);
    const auto high = static_cast<unsigned char>(record[field.offset + 1u]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// Cuts the field at its first NUL, so bytes after the terminator are not exported. When there is
// no NUL, find returns npos and the min falls back to the whole width.
std::string text_at(std::string_view record, const FieldLayout &field) {
    const std::string_view bytes = record.substr(field.offset, field.width);
    return std::string(bytes.substr(0, std::min(bytes.find('\0'), bytes.size())));
}

// The common prefix of record errors. NUMBER counts from 1 and starts again in each file, so it is
// not a line of the text.
std::string where(const RecordFileLayout &layout, std::size_t number) {
    return fmt::format("{} record {}", layout.name, number);
}

// The record VALUES stand for; a TransferError naming the record otherwise.
std::string encode(const RecordFileLayout &layout, std::size_t number, const Values &values) {
    // Looks for missing fields before make_record runs, so the error names the record and the
    // field. It matters for JSON, where an object may leave out a key; read_csv has already
    // matched the header and the value count and passes a value for each declared field.
    for (const FieldLayout &field : layout.fields) {
        bool given = false;
        for (const auto &value : values) given = given || value.first == field.name;
        if (!given) throw TransferError(fmt::format("{}: field {}: missing", where(layout, number), field.name));
    }
    // make_record knows the field at fault but not which record it came from, so its error is
    // rethrown with file and record number in front. Callers of read_transfer then have one
    // exception type to catch for bad values.
    try {
        return make_record(layout, values);
    } catch (const FieldValueError &e) {
        throw TransferError(fmt::format("{}: {}", where(layout, number), e.what()));
    }
}

// The pointer returned is the caller's own layout, not a copy, and is null for an undeclared name;
// file_for turns that null into an error.
const RecordFileLayout *layout_named(const std::vector<const RecordFileLayout *> &layouts, std::string_view name) {
    for (const RecordFileLayout *layout : layouts)
        if (layout->name == name) return layout;
    return nullptr;
}

std::string declared_names(const std::vector<const RecordFileLayout *> &layouts) {
    std::string names;
    for (const RecordFileLayout *layout : layouts) names += (names.empty() ? "" : ", ") + layout->name;
    return names.empty() ? std::string("none") : names;
}

const RecordFileLayout &file_for(const std::vector<const RecordFileLayout *> &layouts, std::string_view name,
                                 std::set<std::string, std::less<>> &seen, const std::string &place) {
    const RecordFileLayout *layout = layout_named(layouts, name);
    if (!layout)
        throw TransferError(fmt::format("{}file \"{}\" is not a declared record file (declared: {})", place, name,
                                        declared_names(layouts)));
    if (!seen.insert(std::string(name)).second) throw TransferError(fmt::format("{}file {} given twice", place, name));
    return *layout;
}

// ---- JSON ----------------------------------------------------------------

std::string write_json(const std::vector<TransferFile> &files) {
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    // by_name refers to a value inside `all`, so add no further key to `all` while it is in use:
    // ordered_json keeps its members in a vector, and growing that would leave the reference
    // dangling. The ordered type is also what keeps fields in declared order rather than sorted by
    // name.
    nlohmann::ordered_json &by_name = all["files"] = nlohmann::ordered_json::object();
    for (const TransferFile &file : files) {
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (const std::string &record : file.records) {
            nlohmann::ordered_json fields = nlohmann::ordered_json::object();
            for (const FieldLayout &field : file.layout->fields) {
                if (field.kind == SegmentKind::Int16)
                    fields[field.name] = int16_at(record, field);
                else
                    fields[field.name] = text_at(record, field);
            }
            records.push_back(std::move(fields));
        }
        by_name[file.layout->name] = std::move(records);
    }
    // Text is checked for UTF-8 when it is dumped, not when it is stored above, so one bad byte in
    // a field surfaces here, after the whole tree is built, and the error cannot name the record.
    try {
        return all.dump(2) + "\n";
    } catch (const nlohmann::json::type_error &e) {
        throw TransferError(fmt::format("a text is not UTF-8, which JSON cannot carry (export with --format csv): {}",
                                        e.what()));
    }
}

FieldValue json_value(const RecordFileLayout &layout, std::size_t number, const FieldLayout &field,
                      const nlohmann::json &value) {
    if (field.kind == SegmentKind::Int16) {
        // Values too large for int64 are clamped to its maximum, not cast. A plain cast would turn
        // 18446744073709551615 into -1, which an int16 field could hold; clamped, it stays far out
        // of range for encode to refuse. A number written as 4.0 is a float to the parser and is
        // refused below.
        if (value.is_number_integer() && value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            return static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
        }
        if (value.is_number_integer()) return value.get<std::int64_t>();
        throw TransferError(
            fmt::format("{}: field {}: expected a whole number, not {}", where(layout, number), field.name, value.dump()));
    }
    if (!value.is_string())
        throw TransferError(
            fmt::format("{}: field {}: expected a text, not {}", where(layout, number), field.name, value.dump()));
    return value.get<std::string>();
}

std::vector<TransferFile> read_json(std::string_view text, const std::vector<const RecordFileLayout *> &layouts) {
    nlohmann::json all;
    try {
        all = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error &e) {
        throw TransferError(fmt::format("not JSON: {}", e.what()));
    }
    // The order of these tests matters: operator[] on a non-const object inserts a missing key, so
    // contains must come first. The size test refuses any key beside "files" instead of ignoring
    // it.
    if (!all.is_object() || all.size() != 1 || !all.contains("files") || !all["files"].is_object())
        throw TransferError("expected one object {\"files\": {FILE: [records]}}");
    std::vector<TransferFile> files;
    std::set<std::string, std::less<>> seen;
    for (const auto &[name, records] : all["files"].items()) {
        const RecordFileLayout &layout = file_for(layouts, name, seen, "");
        if (!records.is_array()) throw TransferError(fmt::format("file {}: expected a list of records", name));
        // The file keeps a pointer to the caller's layout, so the layouts must outlive the list
        // returned.
        TransferFile file{&layout, {}};
        std::size_t number = 0;
        for (const nlohmann::json &record : records) {
            ++number;
            if (!record.is_object())
                throw TransferError(fmt::format("{}: expected an object of fields", where(layout, number)));
            Values values;
            for (const auto &[field_name, value] : record.items()) {
                const FieldLayout *field = layout.field(field_name);
                if (!field)
                    throw TransferError(
                        fmt::format("{}: field {}: not a field of {}", where(layout, number), field_name, name));
                // The value is converted by the declared kind of its field, which is why the name
                // is looked up first. Members may come in any order, since encode matches them by
                // name.
                values.emplace_back(field_name, json_value(layout, number, *field, value));
            }
            file.records.push_back(encode(layout, number, values));
        }
        files.push_back(std::move(file));
    }
    return files;
}

// ---- CSV -----------------------------------------------------------------

std::string csv_text(std::string_view text) {
    // Quotes are put round the text even when it is empty or plain. That is what lets read_csv
    // tell a text "file" in the first column from a section line, and a lone empty text from a
    // blank line.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The empty line goes before each file but the first, so the output neither starts nor ends with
// one. A file without records still gets its section line and header, and reads back as a file
// with no records.
std::string write_csv(const std::vector<TransferFile> &files) {
    std::string out;
    bool first = true;
    for (const TransferFile &file : files) {
        if (!first) out += "\n";
        first = false;
        out += "file," + file.layout->name + "\n";
        std::string header;
        for (const FieldLayout &field : file.layout->fields) header += (header.empty() ? "" : ",") + field.name;
        out += header + "\n";
        for (const std::string &record : file.records) {
            std::string line;
            bool first_field = true;
            for (const FieldLayout &field : file.layout->fields) {
                if (!first_field) line += ',';
                first_field = false;
                if (field.kind == SegmentKind::Int16)
                    line += fmt::format("{}", int16_at(record, field));
                else
                    line += csv_text(text_at(record, field));
            }
            out += line + "\n";
        }
    }
    return out;
}

// Whether a field was quoted is kept beside its text because the meaning depends on it: bare file
// opens a section, "file" in quotes is data.
struct CsvField {
    std::string text;
    bool quoted = false;
};
struct CsvRow {
    std::size_t line = 0;  // where it begins, from 1
    std::vector<CsvField> fields;
    // A blank line parses as one bare empty field. A line holding just "" is a record with one
    // empty text, hence the test of quoted.
    bool empty() const { return fields.size() == 1 && !fields[0].quoted && fields[0].text.empty(); }
};

// TEXT as rows of fields (RFC 4180: a quoted field may hold commas, line
// breaks and doubled quotes; a line ends with LF or CR LF).
std::vector<CsvRow> csv_rows(std::string_view text) {
    std::vector<CsvRow> rows;
    std::size_t i = 0, line = 1;
    // The loop stops at the end of the text, so a final line break adds no extra empty row:
    // "a,b\n" is one row.
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        for (;;) {
            CsvField field;
            if (i < text.size() && text[i] == '"') {
                field.quoted = true;
                ++i;
                for (;;) {
                    // Reports where the row began, because by now `line` has moved past the breaks
                    // swallowed by the open quote and would point at the end of the text.
                    if (i >= text.size())
                        throw TransferError(fmt::format("line {}: a quoted text is not closed", row.line));
                    if (text[i] == '"') {
                        // Two quotes in a row stand for one and the text goes on; a single one
                        // closes it. So "a""b" in quotes reads as a"b.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field.text += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == '\n') ++line;
                    field.text += text[i++];
                }
                if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                    throw TransferError(fmt::format("line {}: a character after a quoted text's closing quote", line));
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    if (text[i] == '"')
                        throw TransferError(fmt::format("line {}: a quote inside a text without quotes", line));
                    field.text += text[i++];
                }
            }
            row.fields.push_back(std::move(field));
            // A comma promises another field, even at the end of the line or text, so "a," gives
            // two fields, the second empty.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        // A CR must be followed by LF, except as the very last character of the text, where it is
        // accepted as the line's end.
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size()) {
            if (text[i] != '\n') throw TransferError(fmt::format("line {}: a CR without LF", line));
            ++i;
            ++line;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

FieldValue csv_value(const RecordFileLayout &layout, std::size_t number, const FieldLayout &field,
                     const CsvField &value) {
    if (field.kind != SegmentKind::Int16) return value.text;
    std::int64_t n = 0;
    const char *begin = value.text.data(), *end = begin + value.text.size();
    // from_chars takes neither a leading space nor a plus sign, and stops at the first character
    // that does not fit, so " 5", "+5" and "12x" all fail the test below. On overflow it still
    // moves ptr past all the digits, so a 20-digit number passes that test and gets the range
    // message instead. A value like 40000 fits int64 and is left to encode.
    const auto [ptr, ec] = std::from_chars(begin, end, n);
    if (value.text.empty() || ptr != end || ec == std::errc::invalid_argument)
        throw TransferError(fmt::format("{}: field {}: expected a whole number, not \"{}\"", where(layout, number),
                                        field.name, value.text));
    if (ec == std::errc::result_out_of_range)
        throw TransferError(fmt::format("{}: field {}: expected a number from -32768 to 32767, not {}",
                                        where(layout, number), field.name, value.text));
    return n;
}

std::vector<TransferFile> read_csv(std::string_view text, const std::vector<const RecordFileLayout *> &layouts) {
    const std::vector<CsvRow> rows = csv_rows(text);
    std::vector<TransferFile> files;
    std::set<std::string, std::less<>> seen;
    std::size_t r = 0;
    while (r < rows.size()) {
        const CsvRow &row = rows[r];
        if (row.empty()) {
            ++r;
            continue;
        }
        if (row.fields.size() != 2 || row.fields[0].quoted || row.fields[0].text != "file")
            throw TransferError(fmt::format("line {}: expected a section's first line, file,NAME", row.line));
        const std::string place = fmt::format("line {}: ", row.line);
        const RecordFileLayout &layout = file_for(layouts, row.fields[1].text, seen, place);
        ++r;
        std::string expected;
        for (const FieldLayout &field : layout.fields) expected += (expected.empty() ? "" : ",") + field.name;
        std::string header;
        if (r < rows.size())
            for (const CsvField &field : rows[r].fields) header += (header.empty() ? "" : ",") + field.text;
        if (r >= rows.size() || header != expected)
            throw TransferError(fmt::format("line {}: expected the header of {}: {}",
                                            r < rows.size() ? rows[r].line : row.line + 1, layout.name, expected));
        ++r;
        TransferFile file{&layout, {}};
        std::size_t number = 0;
        while (r < rows.size() && !rows[r].empty()) {
            const CsvRow &data = rows[r];
            // A section may also end without a blank line, at the next bare file. After a blank
            // line the outer loop expects a section line, so records cannot continue across one.
            if (!data.fields[0].quoted && data.fields[0].text == "file") break;
            ++number;
            // Must come before the loop below, which indexes data.fields by the layout's count.
            if (data.fields.size() != layout.fields.size())
                throw TransferError(fmt::format("line {}: {}: {} values; the header has {}", data.line,
                                                where(layout, number), data.fields.size(), layout.fields.size()));
            Values values;
            for (std::size_t f = 0; f < layout.fields.size(); ++f)
                values.emplace_back(layout.fields[f].name, csv_value(layout, number, layout.fields[f], data.fields[f]));
            file.records.push_back(encode(layout, number, values));
            ++r;
        }
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

std::string write_transfer(const std::vector<TransferFile> &files, TransferFormat format) {
    return format == TransferFormat::json ? write_json(files) : write_csv(files);
}

std::vector<TransferFile> read_transfer(std::string_view text, const std::vector<const RecordFileLayout *> &layouts) {
    // Text that is empty or all line breaks has no '{' and goes to read_csv, which returns no
    // files rather than an error.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '{') return read_json(text, layouts);
    return read_csv(text, layouts);
}

}  // namespace bbshost
