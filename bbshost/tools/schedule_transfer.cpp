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

// Where the numbers beyond 16 bits go (null: they are refused), and which
// file of the result the records being read belong to.
struct WideNotes {
    std::vector<WideNumber> *notes = nullptr;
    std::size_t file = 0;
};

// N for an int16 field: as it is when it fits; else noted and held at the
// nearer end of the range, or refused when nothing notes it.
std::int64_t int16_value(const RecordFileLayout &layout, std::size_t number, const FieldLayout &field,
                         std::int64_t n, std::string_view written, WideNotes wide) {
    if (n >= -32768 && n <= 32767) return n;
    if (!wide.notes)
        throw TransferError(fmt::format("{}: field {}: expected a number from -32768 to 32767, not {}",
                                        where(layout, number), field.name, shown_value(written)));
    wide.notes->push_back({wide.file, number - 1, field.name, shown_value(written)});
    return n < 0 ? -32768 : 32767;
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
        throw TransferError(fmt::format("{}file \"{}\" is not a declared record file (declared: {})", place,
                                        shown_value(name), declared_names(layouts)));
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
                      const nlohmann::json &value, WideNotes wide) {
    if (field.kind == SegmentKind::Int16) {
        if (value.is_number_integer() && value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            const auto held =
                static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
            return int16_value(layout, number, field, held, value.dump(), wide);
        }
        if (value.is_number_integer())
            return int16_value(layout, number, field, value.get<std::int64_t>(), value.dump(), wide);
        throw TransferError(fmt::format("{}: field {}: expected a whole number, not {}", where(layout, number),
                                        field.name, shown_value(value.dump())));
    }
    if (!value.is_string())
        throw TransferError(fmt::format("{}: field {}: expected a text, not {}", where(layout, number), field.name,
                                        shown_value(value.dump())));
    return value.get<std::string>();
}

// Reads a JSON text through once for where it breaks, so that a fault is
// named by file, record and field (a number beyond what a double holds,
// 1e400, included) rather than by the parser's byte count alone.
class JsonLocator : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string fault;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t &) override { return value(); }
    bool string(string_t &) override { return value(); }
    bool binary(binary_t &) override { return value(); }
    bool start_object(std::size_t) override {
        value();
        frames_.push_back({});
        return true;
    }
    bool key(string_t &name) override {
        frames_.back().key = name;
        return true;
    }
    bool end_object() override {
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        value();
        frames_.push_back({true, 0, {}});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &e) override {
        std::string what = e.what();
        // The library's own tag ("[json.exception.parse_error.101] ") says
        // nothing to a sysop.
        if (const std::size_t tag = what.find("] "); what.rfind("[json.exception.", 0) == 0 && tag != std::string::npos)
            what.erase(0, tag + 2);
        // The parser quotes what it read last, which may be a whole file.
        if (const std::size_t read = what.find("; last read: "); read != std::string::npos)
            what = fmt::format("{}; last read: \"{}\"", what.substr(0, read), shown_value(token));
        if (e.id == 406) what = fmt::format("the number {} is beyond what a number can hold", shown_value(token));
        // files -> NAME -> [record] -> field
        if (frames_.size() >= 4 && !frames_[0].array && frames_[0].key == "files" && !frames_[1].array &&
            frames_[2].array && !frames_[3].array)
            fault = fmt::format("{} record {}: field {}: {}", shown_value(frames_[1].key), frames_[2].index,
                                shown_value(frames_[3].key), what);
        else if (frames_.size() >= 3 && frames_[2].array)
            fault = fmt::format("{} record {}: {}", shown_value(frames_[1].key), frames_[2].index, what);
        else
            fault = fmt::format("not JSON: byte {}: {}", position, what);
        return false;
    }

private:
    struct Frame {
        bool array = false;
        std::size_t index = 0;  // values seen so far in an array, so the one read now counts from 1
        std::string key;
    };
    bool value() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        return true;
    }
    std::vector<Frame> frames_;
};

std::vector<TransferFile> read_json(std::string_view text, const std::vector<const RecordFileLayout *> &layouts,
                                    std::vector<WideNumber> *wide) {
    JsonLocator locator;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &locator)) throw TransferError(locator.fault);
    nlohmann::json all;
    try {
        all = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        throw TransferError(fmt::format("not JSON: {}", shown_value(e.what())));
    }
    if (!all.is_object() || all.size() != 1 || !all.contains("files") || !all["files"].is_object())
        throw TransferError("expected one object {\"files\": {FILE: [records]}}");
    std::vector<TransferFile> files;
    std::set<std::string, std::less<>> seen;
    for (const auto &[name, records] : all["files"].items()) {
        const RecordFileLayout &layout = file_for(layouts, name, seen, "");
        if (!records.is_array()) throw TransferError(fmt::format("file {}: expected a list of records", name));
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
                    throw TransferError(fmt::format("{}: field {}: not a field of {}", where(layout, number),
                                                    shown_value(field_name), name));
                values.emplace_back(field_name, json_value(layout, number, *field, value, {wide, files.size()}));
            }
            file.records.push_back(encode(layout, number, values));
        }
        files.push_back(std::move(file));
    }
    return files;
}

// ---- CSV -----------------------------------------------------------------

// A spreadsheet takes a cell that begins with one of these for a formula.
bool formula_start(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// A text as the CSV writes it: in double quotes, a '"' doubled, and an
// apostrophe before one that a spreadsheet would take for a formula (as the
// ledger's CSV does) or that begins with an apostrophe itself, so that
// reading it back (csv_stored_text) gives it exactly.
std::string csv_text(std::string_view text) {
    std::string out = "\"";
    if (!text.empty() && (formula_start(text[0]) || text[0] == '\'')) out += '\'';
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

// The text a CSV value stands for: without the apostrophe csv_text puts
// before a formula's first character or an apostrophe.
std::string csv_stored_text(const std::string &text) {
    if (text.size() >= 2 && text[0] == '\'' && (formula_start(text[1]) || text[1] == '\'')) return text.substr(1);
    return text;
}

FieldValue csv_value(const RecordFileLayout &layout, std::size_t number, const FieldLayout &field,
                     const CsvField &value, WideNotes wide) {
    if (field.kind != SegmentKind::Int16) return csv_stored_text(value.text);
    std::int64_t n = 0;
    const char *begin = value.text.data(), *end = begin + value.text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, n);
    if (value.text.empty() || ptr != end || ec == std::errc::invalid_argument)
        throw TransferError(fmt::format("{}: field {}: expected a whole number, not \"{}\"", where(layout, number),
                                        field.name, shown_value(value.text)));
    if (ec == std::errc::result_out_of_range) n = value.text[0] == '-' ? -32769 : 32768;
    return int16_value(layout, number, field, n, value.text, wide);
}

std::vector<TransferFile> read_csv(std::string_view text, const std::vector<const RecordFileLayout *> &layouts,
                                   std::vector<WideNumber> *wide) {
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
            if (!data.fields[0].quoted && data.fields[0].text == "file") break;
            ++number;
            if (data.fields.size() != layout.fields.size())
                throw TransferError(fmt::format("line {}: {}: {} values; the header has {}", data.line,
                                                where(layout, number), data.fields.size(), layout.fields.size()));
            Values values;
            for (std::size_t f = 0; f < layout.fields.size(); ++f)
                values.emplace_back(layout.fields[f].name,
                                    csv_value(layout, number, layout.fields[f], data.fields[f], {wide, files.size()}));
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

std::vector<TransferFile> read_transfer(std::string_view text, const std::vector<const RecordFileLayout *> &layouts,
                                        std::vector<WideNumber> *wide) {
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        throw TransferError("the text begins with a UTF-8 byte order mark (EF BB BF): save it as UTF-8 without one");
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        throw TransferError(text.empty() ? "the text is empty" : "the text holds nothing but blanks and line breaks");
    if (text[first] == '{') return read_json(text, layouts, wide);
    if (text[first] == '[')
        throw TransferError("the text is a JSON list; an export is one object {\"files\": {FILE: [records]}}");
    return read_csv(text, layouts, wide);
}

}  // namespace bbshost
