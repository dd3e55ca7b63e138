// description_files.cpp - reads the [[files]] tables of a module description:
// each record file's name, record length, fields, keys and demo records
// (module_description.h). Every rule a layout breaks is reported with the
// line and the key, e.g. "RATES.MDF:14: files[1].fields[2].width: expected ...";
// files and the fields and keys in them are counted from 1.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "bbshost/messages/description_reporter.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_error.h"
#include "bbshost/records/record_view.h"

namespace bbshost {
namespace {

// Turns the [[files]] array of a module description into RecordFileLayout objects and checks the
// input on the way. read_record_files makes one short-lived FileReader per table, and its read()
// runs the section readers in a fixed order over a shared layout_: fields need the record length,
// keys and demo records look fields up by name, and the default view name comes from the file
// name. The first broken rule ends the whole read, because report_.fail throws; code after a check
// relies on that. A finished layout is added to the description only if no earlier one has its
// name.
constexpr std::size_t field_name_max = 31;

// The empty test comes first because name[0] is read in the same condition. Comparing with ASCII
// ranges keeps the result independent of the locale: "rate_2" passes, while "Rate", "2nd" and
// "_rate" fail on their first character.
bool field_name(std::string_view name) {
    if (name.empty() || name.size() > field_name_max || name[0] < 'a' || name[0] > 'z') return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Reads one [[files]] table, PATH naming it in errors ("files[2]").
class FileReader {
public:
    // Keeps references to REPORT and TABLE, so both have to outlive the reader; the path is held
    // by value.
    FileReader(const DescriptionReporter &report, const toml::table &table, std::string path)
        : report_(report), table_(table), path_(std::move(path)) {}

    // Good for one call, since the result is moved out of layout_. With read_length below
    // read_fields, fields would be measured against a length not yet read; with read_keys or
    // read_demo above it, their field lookups would find nothing.
    RecordFileLayout read() {
        check_keys();
        read_name();
        read_length();
        read_fields();
        read_keys();
        read_demo();
        read_view();
        // The error caught here concerns the definition as a whole, so it is reported at the
        // table's own line with its text in parentheses.
        try {
            layout_.definition.validate(layout_.name);
        } catch (const RecordError &e) {
            report_.fail(&table_, path_, fmt::format("a valid record file ({})", e.what()));
        }
        return std::move(layout_);
    }

private:
    std::string key(std::string_view name) const { return fmt::format("{}.{}", path_, name); }

    // A missing key has no line of its own, so the error points at the enclosing table; a key of
    // the wrong type is reported at its own line. Both failures throw, which is what makes the
    // dereferences valid. An empty array is accepted here, and read_keys refuses one itself.
    const toml::array &list(std::string_view name, std::string_view expected) const {
        const toml::node *node = table_.get(name);
        if (node == nullptr) report_.fail(&table_, key(name), fmt::format("{} (the key is missing)", expected));
        if (!node->is_array()) report_.fail(node, key(name), expected);
        return *node->as_array();
    }

    // An integer of NODE from LOW to HIGH.
    int64_t integer(const toml::node *node, const toml::node *parent, const std::string &name, int64_t low,
                    int64_t high) const {
        // value_exact takes a TOML integer without conversion, so 2.0, true and "2" leave VALUE
        // empty and fail like a number out of range. A null NODE ends up there as well and is
        // reported at PARENT.
        const std::optional<int64_t> value = node ? node->value_exact<int64_t>() : std::nullopt;
        if (!value || *value < low || *value > high)
            report_.fail(node ? node : parent, name,
                         fmt::format("a whole number from {} to {}{}", low, high, node ? "" : " (the key is missing)"));
        return *value;
    }

    // Without this check a misspelt optional key would go unnoticed: "veiw" would simply leave the
    // default view name in place.
    void check_keys() const {
        static constexpr std::string_view known[] = {"name", "record_length", "fields", "keys", "demo", "view"};
        for (auto &&[name, node] : table_)
            if (std::find(std::begin(known), std::end(known), name.str()) == std::end(known))
                report_.fail(&node, key(name.str()), "one of the keys name, record_length, fields, keys, demo, view");
    }

    void read_name() {
        const toml::node *node = table_.get("name");
        if (node == nullptr || !node->is_string())
            report_.fail(node ? node : &table_, key("name"), "the file name in double quotes");
        layout_.name = node->as_string()->get();
        if (!plain_file_name(layout_.name))
            report_.fail(node, key("name"), "a plain file name in the data folder (no folder, no \"..\")");
        if (layout_.name == HOST_CLASS_FILE)
            report_.fail(node, key("name"),
                         fmt::format("a file the host does not keep itself ({} is the host's class file)",
                                     HOST_CLASS_FILE));
    }

    void read_length() {
        // integer() tests the full 64-bit value before the cast narrows it; cast first, 65537
        // would turn into 1 and pass.
        layout_.definition.record_length = static_cast<std::uint16_t>(
            integer(table_.get("record_length"), &table_, key("record_length"), 1, RecordDefinition::MAX_RECORD_LENGTH));
    }

    void read_fields() {
        const toml::array &fields = list("fields", "a list of fields { name, offset, kind, width }");
        const int64_t length = layout_.definition.record_length;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string at = fmt::format("{}.fields[{}]", path_, i + 1);
            const toml::table *field = fields[i].as_table();
            if (field == nullptr) report_.fail(&fields[i], at, "a field { name, offset, kind, width }");
            for (auto &&[name, node] : *field)
                if (name.str() != "name" && name.str() != "offset" && name.str() != "kind" && name.str() != "width" &&
                    name.str() != "holds")
                    report_.fail(&node, fmt::format("{}.{}", at, name.str()),
                                 "only the keys name, offset, kind, width, holds");
            FieldLayout out;
            const toml::node *name = field->get("name");
            if (name == nullptr || !name->is_string() || !field_name(name->as_string()->get()))
                report_.fail(name ? name : field, at + ".name",
                             fmt::format("a field name: a lower-case letter, then letters, digits or '_', at most {}",
                                         field_name_max));
            out.name = name->as_string()->get();
            if (out.name == "position")
                report_.fail(name, at + ".name",
                             "a name other than position (the view's column of the record's position)");
            if (layout_.field(out.name) != nullptr)
                report_.fail(name, at + ".name", fmt::format("a name no other field of the file has (\"{}\")", out.name));
            out.offset = static_cast<std::uint16_t>(integer(field->get("offset"), field, at + ".offset", 0, length - 1));
            const toml::node *kind = field->get("kind");
            const std::optional<std::string> kind_name = kind ? kind->value<std::string>() : std::nullopt;
            if (!kind_name || !parse_segment_kind(*kind_name, out.kind))
                report_.fail(kind ? kind : field, at + ".kind", "\"int16\" or \"text\"");
            const toml::node *width = field->get("width");
            if (out.kind == SegmentKind::Int16) {
                if (width != nullptr) integer(width, field, at + ".width", 2, 2);
                out.width = 2;
            } else {
                if (width == nullptr) report_.fail(field, at + ".width", "the width of the text field in bytes");
                out.width = static_cast<std::uint16_t>(integer(width, field, at + ".width", 1, length));
            }
            if (const toml::node *holds = field->get("holds")) {
                // What the field names: "class", a class of the host's class file.
                const std::optional<std::string> what = holds->value<std::string>();
                if (!what || *what != "class" || out.kind != SegmentKind::Text)
                    report_.fail(holds, at + ".holds", "\"class\" (a text field holding a host class name)");
                out.holds_class = true;
            }
            if (int64_t{out.offset} + out.width > length)
                report_.fail(field, at, fmt::format("a field inside the {}-byte record (it ends at byte {})", length,
                                                    out.offset + out.width));
            for (const FieldLayout &other : layout_.fields)
                if (out.offset < other.offset + other.width && other.offset < out.offset + out.width)
                    report_.fail(field, at, fmt::format("a field that does not overlap field {}", other.name));
            layout_.fields.push_back(std::move(out));
        }
    }

    // Resolves the field names of each key into offset, width and kind, so the stored segments no
    // longer depend on names.
    void read_keys() {
        const toml::array &keys = list("keys", "a list of keys { number, fields, duplicates }");
        if (keys.empty()) report_.fail(&keys, key("keys"), "at least one key");
        std::set<int64_t> numbers;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string at = fmt::format("{}.keys[{}]", path_, i + 1);
            const toml::table *entry = keys[i].as_table();
            if (entry == nullptr) report_.fail(&keys[i], at, "a key { number, fields, duplicates }");
            for (auto &&[name, node] : *entry)
                if (name.str() != "number" && name.str() != "fields" && name.str() != "duplicates")
                    report_.fail(&node, fmt::format("{}.{}", at, name.str()), "only the keys number, fields, duplicates");
            KeyDefinition out;
            const toml::node *number = entry->get("number");
            out.number = static_cast<std::int16_t>(integer(number, entry, at + ".number", 0, RecordDefinition::MAX_KEY_NUMBER));
            if (!numbers.insert(out.number).second)
                report_.fail(number, at + ".number", fmt::format("a number no other key of the file has ({})", out.number));
            const toml::node *fields = entry->get("fields");
            const toml::array *names = fields ? fields->as_array() : nullptr;
            if (names == nullptr || names->empty())
                report_.fail(fields ? fields : entry, at + ".fields", "a list of the key's field names, at least one");
            // Made afresh for each key: a field may serve several keys but may appear just once
            // within one.
            std::set<std::string> used;
            for (const toml::node &item : *names) {
                const std::optional<std::string> name = item.value<std::string>();
                const FieldLayout *field = name ? layout_.field(*name) : nullptr;
                // An item that is not a string gives no NAME and therefore no FIELD; past this
                // line *name can be read.
                if (field == nullptr) report_.fail(&item, at + ".fields", "names of fields declared in fields");
                if (!used.insert(*name).second)
                    report_.fail(&item, at + ".fields", fmt::format("each field once (\"{}\" is there twice)", *name));
                // Segments follow the order of the key's list, not that of the record. With
                // account at offset 0, width 2, and rate at offset 2, width 4, the list ["rate",
                // "account"] gives the segments (2, 4) and (0, 2).
                out.segments.push_back({field->offset, field->width, field->kind});
            }
            // When left out, the flag keeps the value KeyDefinition starts with.
            if (const toml::node *duplicates = entry->get("duplicates")) {
                if (!duplicates->is_boolean()) report_.fail(duplicates, at + ".duplicates", "true or false");
                out.duplicates = duplicates->as_boolean()->get();
            }
            layout_.definition.keys.push_back(std::move(out));
        }
    }

    // Demo records are optional. Each row is checked value by value first and then built as a
    // whole by make_record.
    void read_demo() {
        const toml::node *node = table_.get("demo");
        if (node == nullptr) return;
        const toml::array *rows = node->as_array();
        if (rows == nullptr) report_.fail(node, key("demo"), "a list of records { field = value, ... }");
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const std::string at = fmt::format("{}.demo[{}]", path_, i + 1);
            const toml::table *row = (*rows)[i].as_table();
            if (row == nullptr) report_.fail(&(*rows)[i], at, "a record { field = value, ... }");
            std::vector<std::pair<std::string, FieldValue>> values;
            for (auto &&[name, value] : *row) {
                const std::string where = fmt::format("{}.{}", at, name.str());
                if (layout_.field(name.str()) == nullptr) report_.fail(&value, where, "a field declared in fields");
                // Exact types again: 3.5 or true is neither an integer nor a string and falls to
                // the last branch.
                if (const auto number = value.value_exact<int64_t>())
                    values.emplace_back(std::string(name.str()), *number);
                else if (const auto text = value.value_exact<std::string>())
                    values.emplace_back(std::string(name.str()), *text);
                else
                    report_.fail(&value, where, "a whole number or a text");
                try {
                    // A trial record with just this value, thrown away at once, so that a
                    // FieldValueError can be reported with this value's line and key. Waiting for
                    // the full row below would lose track of which value to point at.
                    make_record(layout_, {values.back()});
                } catch (const FieldValueError &e) {
                    report_.fail(&value, where, e.expected());
                }
            }
            layout_.demo_records.push_back(make_record(layout_, values));
        }
    }

    // The view's name: as given, or the default of the file's name.
    void read_view() {
        const toml::node *node = table_.get("view");
        if (node == nullptr) {
            // Needs read_name to have run, since the default is derived from layout_.name.
            layout_.view = default_view_name(layout_.name);
            return;
        }
        if (!node->is_string()) report_.fail(node, key("view"), "the view's name in double quotes");
        layout_.view = node->as_string()->get();
        // view_name_problem gives the complaint as text; an empty one means that the name is
        // accepted.
        if (const std::string problem = view_name_problem(layout_.view); !problem.empty())
            report_.fail(node, key("view"), problem);
    }

    const DescriptionReporter &report_;
    const toml::table &table_;
    std::string path_;
    // Filled step by step by the readers, and incomplete until read() has got through validate.
    RecordFileLayout layout_;
};

}  // namespace

// Appends to out.files and leaves it untouched when the key is absent. If a later table fails, the
// layouts already added stay in OUT.
void read_record_files(const DescriptionReporter &report, const toml::table &root, ModuleDescription &out) {
    const toml::node *node = root.get("files");
    if (node == nullptr) return;
    const toml::array *files = node->as_array();
    // This test is what allows as_table() below to be dereferenced without looking for null.
    if (files == nullptr || !files->is_array_of_tables())
        report.fail(node, "files", "[[files]] tables, one per record file");
    for (std::size_t i = 0; i < files->size(); ++i) {
        const toml::table &table = *(*files)[i].as_table();
        RecordFileLayout layout = FileReader(report, table, fmt::format("files[{}]", i + 1)).read();
        // The "name" node is known to exist, because read_name would have thrown otherwise. The
        // search has to come before push_back, or the layout would find itself.
        if (out.file(layout.name) != nullptr)
            report.fail(table.get("name"), fmt::format("files[{}].name", i + 1),
                        fmt::format("a file not declared before (\"{}\")", layout.name));
        out.files.push_back(std::move(layout));
    }
}

}  // namespace bbshost
