// module_description.cpp - reads module description files (TOML) and keeps
// the registry of the descriptions of the loaded modules.
#include "bbshost/messages/module_description.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <list>
#include <memory>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/description_reporter.h"

namespace bbshost {

// Turns the text of a module description into a checked ModuleDescription and keeps the registered
// ones in a list held by the host context. The text is parsed as TOML into a table, and
// read_description then hands that table to one reader per section, each filling its part of the
// same result. Options and messages have to be read before screens and price, which check their
// numbers against them. A failed check ends the reading with an error, so a description reaches
// the registry only when complete. Lookups walk the list in order of registration and return
// pointers into it.
std::string_view option_kind_name(OptionKind kind) {
    // Every kind other than yes_no comes out as "number", so a new kind needs its own case here as
    // well as a row in option_kinds.
    return kind == OptionKind::yes_no ? "yesno" : "number";
}

std::string_view argument_kind_name(ArgumentKind kind) {
    return kind == ArgumentKind::number ? "number" : "text";
}

std::string_view access_right_name(AccessRight right) {
    return right == AccessRight::sysop ? "sysop" : "console";
}

// The result points into files, so it holds only while this description exists and its files are
// left alone.
const RecordFileLayout *ModuleDescription::file(std::string_view name) const {
    for (const RecordFileLayout &layout : files)
        if (layout.name == name) return &layout;
    return nullptr;
}

namespace {

// Compared with the size of the string, so it counts bytes.
constexpr std::size_t title_max = 60;

struct NamedOptionKind {
    std::string_view name;
    OptionKind kind;
};
// Maps the words of the file to kinds, the reverse of option_kind_name; the two must agree on the
// spelling.
constexpr NamedOptionKind option_kinds[] = {{"yesno", OptionKind::yes_no},
                                            {"number", OptionKind::number}};

struct NamedArgumentKind {
    std::string_view name;
    ArgumentKind kind;
};
constexpr NamedArgumentKind argument_kinds[] = {{"number", ArgumentKind::number},
                                                {"text", ArgumentKind::text}};

using Reporter = DescriptionReporter;

// A table key that must be an entry number 0..32767.
int16_t entry_number(const Reporter &report, const toml::node &node, std::string_view section,
                     std::string_view key) {
    // from_chars leaves value untouched when it finds no digits, so it needs a start value, here
    // one outside the range.
    int value = -1;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // The end test refuses keys with something after the digits: "12a" parses as 12 but stops
    // before the "a". "40000" fits an int and is refused by the range test, which also makes the
    // narrowing below lossless.
    if (error != std::errc{} || end != key.data() + key.size() || value < 0 || value > 32767) {
        report.fail(&node, fmt::format("{}.{}", section, key),
                    "an entry number from 0 to 32767 as the key");
    }
    return static_cast<int16_t>(value);
}

// A missing section is no error: the result is null and the caller leaves its part of the
// description empty. A key of that name with another type, such as options = 3, is an error.
const toml::table *section_table(const Reporter &report, const toml::table &root,
                                 std::string_view section) {
    const toml::node *node = root.get(section);
    if (node == nullptr) return nullptr;
    if (!node->is_table()) report.fail(node, section, "a table");
    return node->as_table();
}

std::string required_text(const Reporter &report, const toml::table &root, std::string_view key) {
    const toml::node *node = root.get(key);
    // There is no node to point at for a missing key, hence the null. The next line uses node, so
    // this relies on fail not returning.
    if (node == nullptr) report.fail(nullptr, key, "a text (the key is missing)");
    if (!node->is_string()) report.fail(node, key, "a text in double quotes");
    return std::string(node->as_string()->get());
}

// The kind named by NODE, a text "yesno" or "number".
OptionKind option_kind(const Reporter &report, const toml::node &node, const std::string &name) {
    const auto *kind = node.as_string();
    // A value that is not a string is treated like an unknown word: both give the end of the table
    // and so the same error.
    auto found = kind == nullptr ? std::end(option_kinds)
                                 : std::find_if(std::begin(option_kinds), std::end(option_kinds),
                                                [&](const NamedOptionKind &k) {
                                                    return k.name == kind->get();
                                                });
    if (found == std::end(option_kinds)) report.fail(&node, name, "\"yesno\" or \"number\"");
    return found->kind;
}

// NUMBER = { kind = "yesno", default = "no" }: an option the message file may
// leave out, read as its default then.
void read_option_table(const Reporter &report, const toml::table &table, int16_t number,
                       const std::string &name, ModuleDescription &out) {
    const toml::node *kind = table.get("kind");
    if (kind == nullptr) {
        report.fail(&table, name + ".kind", "\"yesno\" or \"number\" (the key is missing)");
    }
    // The kind is stored before the loop because the check of default looks it up there, in
    // whatever order the table yields its keys.
    out.options[number] = option_kind(report, *kind, name + ".kind");
    for (auto &&[key, node] : table) {
        if (key.str() == "kind") continue;
        // Unknown keys are refused, so a misspelt "defualt" is reported instead of leaving the
        // option without its default.
        if (key.str() != "default") {
            report.fail(&node, fmt::format("{}.{}", name, key.str()), "only the keys kind and default");
        }
        if (out.options[number] != OptionKind::yes_no)
            report.fail(&node, name + ".default", "no default: only a yesno option may have one");
        const auto *value = node.as_string();
        if (value == nullptr || (value->get() != "yes" && value->get() != "no"))
            report.fail(&node, name + ".default", "\"yes\" or \"no\"");
        // An entry exists only for an option with a default. For 6 = { kind = "yesno", default =
        // "no" } this stores 0 under 6, which differs from having no entry.
        out.option_defaults[number] = value->get() == "yes" ? 1 : 0;
    }
}

void read_options(const Reporter &report, const toml::table &root, ModuleDescription &out) {
    const toml::table *table = section_table(report, root, "options");
    if (table == nullptr) return;
    for (auto &&[key, node] : *table) {
        int16_t number = entry_number(report, node, "options", key.str());
        // Built from the key as written, so errors quote the spelling found in the file.
        std::string name = fmt::format("options.{}", key.str());
        // A table is the long form with kind and default; anything else must be the plain kind
        // word, and option_kind reports it if it is not.
        if (const toml::table *entry = node.as_table()) {
            read_option_table(report, *entry, number, name, out);
        } else {
            out.options[number] = option_kind(report, node, name);
        }
    }
}

// The argument kinds listed by NODE, e.g. ["number", "text"].
std::vector<ArgumentKind> argument_list(const Reporter &report, const toml::node &node,
                                        const std::string &name) {
    const toml::array *list = node.as_array();
    if (list == nullptr) {
        report.fail(&node, name, "a list of argument kinds, \"number\" or \"text\" ([] for none)");
    }
    // The order of the list is kept, since position is what ties a kind to an argument. An empty
    // list is valid and means a message without arguments.
    std::vector<ArgumentKind> kinds;
    for (const toml::node &item : *list) {
        const auto *text = item.as_string();
        auto found = text == nullptr
                         ? std::end(argument_kinds)
                         : std::find_if(std::begin(argument_kinds), std::end(argument_kinds),
                                        [&](const NamedArgumentKind &k) {
                                            return k.name == text->get();
                                        });
        if (found == std::end(argument_kinds)) {
            report.fail(&item, name, "argument kinds \"number\" or \"text\"");
        }
        kinds.push_back(found->kind);
    }
    return kinds;
}

// NUMBER = { arguments = [...], optional = true }: a message the message file
// may leave out.
void read_message_table(const Reporter &report, const toml::table &table, int16_t number,
                        const std::string &name, ModuleDescription &out) {
    const toml::node *arguments = table.get("arguments");
    if (arguments == nullptr) {
        report.fail(&table, name + ".arguments", "a list of argument kinds (the key is missing)");
    }
    // Goes through the same argument_list as the short form, so both forms accept the same lists.
    out.messages[number] = argument_list(report, *arguments, name + ".arguments");
    for (auto &&[key, node] : table) {
        if (key.str() == "arguments") continue;
        if (key.str() != "optional") {
            report.fail(&node, fmt::format("{}.{}", name, key.str()),
                        "only the keys arguments and optional");
        }
        // value_exact does not convert, so optional = 1 is refused instead of being taken as true.
        std::optional<bool> optional = node.value_exact<bool>();
        if (!optional) report.fail(&node, name + ".optional", "true or false");
        // optional = false has the same effect as leaving the key out: the message stays required.
        if (*optional) out.optional_messages.insert(number);
    }
}

void read_messages(const Reporter &report, const toml::table &root, ModuleDescription &out) {
    const toml::table *table = section_table(report, root, "messages");
    if (table == nullptr) return;
    for (auto &&[key, node] : *table) {
        int16_t number = entry_number(report, node, "messages", key.str());
        std::string name = fmt::format("messages.{}", key.str());
        if (const toml::table *entry = node.as_table()) {
            read_message_table(report, *entry, number, name, out);
        } else {
            out.messages[number] = argument_list(report, node, name);
        }
    }
}

void read_screens(const Reporter &report, const toml::table &root, ModuleDescription &out) {
    const toml::table *table = section_table(report, root, "screens");
    if (table == nullptr) return;
    const toml::node *node = table->get("numbers");
    if (node == nullptr) report.fail(table, "screens.numbers", "a list of screen numbers");
    const toml::array *list = node->as_array();
    if (list == nullptr) report.fail(node, "screens.numbers", "a list of screen numbers");
    // The set sorts the numbers and drops repeats, so [30, 28, 28] ends up as 28, 30 in screens.
    std::set<int16_t> numbers;
    for (const toml::node &item : *list) {
        std::optional<int64_t> value = item.value_exact<int64_t>();
        if (!value || *value < 0 || *value > 32767) {
            report.fail(&item, "screens.numbers", "screen numbers from 0 to 32767");
        }
        int16_t number = static_cast<int16_t>(*value);
        // Screens share one number range with options and messages. This works only because
        // read_description has filled both maps by now.
        if (out.messages.count(number) != 0 || out.options.count(number) != 0) {
            report.fail(&item, "screens.numbers",
                        fmt::format("a number not already used by an option or message ({})", number));
        }
        numbers.insert(number);
    }
    out.screens.assign(numbers.begin(), numbers.end());
}

void read_price(const Reporter &report, const toml::table &root, ModuleDescription &out) {
    const toml::table *table = section_table(report, root, "price");
    if (table == nullptr) return;
    PriceAnnouncement price;
    const toml::node *message = table->get("message");
    std::optional<int64_t> number = message ? message->value_exact<int64_t>() : std::nullopt;
    // The lookup uses the number narrowed to 16 bits, so the range tests are still needed: 65544
    // narrows to 8 and could match message 8, but is then refused as above 32767.
    if (!number || out.messages.count(static_cast<int16_t>(*number)) == 0 || *number < 0 || *number > 32767)
        report.fail(message ? message : table, "price.message", "the number of a message declared in [messages]");
    price.message = static_cast<int16_t>(*number);
    // The message is known to exist here, so the subscript finds it and does not add an empty
    // entry.
    const std::vector<ArgumentKind> &kinds = out.messages[price.message];
    const toml::node *argument = table->get("argument");
    std::optional<int64_t> index = argument ? argument->value_exact<int64_t>() : std::nullopt;
    // Arguments count from 1. With 25 = ["text", "text"], argument 2 is accepted and 3 is refused;
    // a message without arguments can never carry the price, as no index fits 1 to 0.
    if (!index || *index < 1 || *index > static_cast<int64_t>(kinds.size()))
        report.fail(argument ? argument : table, "price.argument",
                    fmt::format("an argument of message {} from 1 to {}", price.message, kinds.size()));
    price.argument = static_cast<int16_t>(*index);
    for (auto &&[key, node] : *table)
        if (key.str() != "message" && key.str() != "argument")
            report.fail(&node, fmt::format("price.{}", key.str()), "only the keys message and argument");
    // Set last, so price holds a value only when both numbers and the keys have passed.
    out.price = price;
}

ModuleDescription read_description(const toml::table &root, std::string file_name) {
    Reporter report(file_name);
    ModuleDescription out;
    out.file_name = std::move(file_name);
    out.title = required_text(report, root, "title");
    if (out.title.size() > title_max || !printable_text(out.title)) {
        report.fail(root.get("title"), "title",
                    fmt::format("a text of at most {} printable characters", title_max));
    }
    out.message_file = required_text(report, root, "message_file");
    if (!plain_file_name(out.message_file)) {
        report.fail(root.get("message_file"), "message_file",
                    "a plain file name in the data folder (no folder, no \"..\")");
    }
    read_options(report, root, out);
    read_messages(report, root, out);
    // Options and messages are separate maps, so a number used in both would go unnoticed without
    // this pass. Screens make the same check themselves as they are read.
    for (const auto &[number, kind] : out.options) {
        if (out.messages.count(number) != 0) {
            report.fail(root.get("messages"), fmt::format("messages.{}", number),
                        "a number not already used by an option");
        }
    }
    read_screens(report, root, out);
    read_price(report, root, out);
    read_record_files(report, root, out);
    read_menu_entry(report, root, out);
    for (auto &&[key, node] : root) {
        // A new section needs its name here and in the error text below, besides its reader;
        // otherwise files using it are refused.
        static constexpr std::string_view known[] = {"title",   "message_file", "options", "messages",
                                                     "screens", "price",        "files",   "menu"};
        if (std::find(std::begin(known), std::end(known), key.str()) == std::end(known)) {
            report.fail(&node, key.str(),
                        "one of the keys title, message_file, options, messages, screens, price, files, menu");
        }
    }
    return out;
}

ModuleDescription parse_toml(std::string_view text, std::string file_name) {
    toml::table root;
    try {
        // Only the parse is inside the try. Errors from read_description already carry their own
        // wording and pass through unchanged.
        root = toml::parse(text, file_name);
    } catch (const toml::parse_error &error) {
        // Callers then have one error type to catch for bad TOML and for bad content; the line is
        // where the parser stopped.
        throw DescriptionError(fmt::format("{}:{}: expected TOML: {}", file_name,
                                           error.source().begin.line, error.description()));
    }
    return read_description(root, std::move(file_name));
}

// Registered descriptions; unique_ptr keeps each in place while others come
// and go.
struct DescriptionRegistry final : ServiceState {
    // In order of registration, which decides the result when several descriptions match a lookup.
    std::list<std::unique_ptr<ModuleDescription>> registry;
};

DescriptionRegistry &descriptions() { return host_context().get<DescriptionRegistry>(Service::descriptions); }

}  // namespace

ModuleDescription parse_module_description_text(std::string_view text, std::string file_name) {
    return parse_toml(text, std::move(file_name));
}

ModuleDescription parse_module_description(const std::filesystem::path &path,
                                           std::string file_name) {
    // Done before the file is opened, because the error for an unreadable file already uses the
    // name.
    if (file_name.empty()) file_name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw DescriptionError(fmt::format("{}: cannot be read (expected the module description "
                                           "file at {})",
                                           file_name, path.string()));
    }
    std::ostringstream text;
    // An empty file gives an empty text, which is valid TOML and then fails on the missing title.
    text << in.rdbuf();
    return parse_toml(text.str(), std::move(file_name));
}

const ModuleDescription &register_module_description(ModuleDescription description) {
    DescriptionRegistry &dr = descriptions();
    // Keeps file_name unique in the list. It must run before the move below, which empties
    // description. Pointers to the replaced entry become invalid, and the new one goes to the end
    // of the list.
    dr.registry.remove_if([&](const std::unique_ptr<ModuleDescription> &d) {
        return d->file_name == description.file_name;
    });
    dr.registry.push_back(std::make_unique<ModuleDescription>(std::move(description)));
    return *dr.registry.back();
}

const ModuleDescription *find_module_description(std::string_view file_name) {
    for (const auto &d : descriptions().registry) {
        if (d->file_name == file_name) return d.get();
    }
    return nullptr;
}

// Nothing keeps two descriptions from naming the same message file; the one registered earliest is
// returned.
const ModuleDescription *description_of_message_file(std::string_view message_file) {
    for (const auto &d : descriptions().registry) {
        if (d->message_file == message_file) return d.get();
    }
    return nullptr;
}

const RecordFileLayout *declared_record_file(std::string_view name) {
    for (const auto &d : descriptions().registry) {
        // With the same file name declared by two modules, the earlier registered layout wins.
        if (const RecordFileLayout *layout = d->file(name)) return layout;
    }
    return nullptr;
}

const ModuleDescription &load_module_description(std::string_view name) {
    std::filesystem::path path = data_file(name);
    if (path.empty()) {
        throw DescriptionError(
            fmt::format("{}: expected a plain file name in the data folder", name));
    }
    // Parsing finishes before the registry is touched, so a faulty file leaves an earlier
    // description of that name in place.
    return register_module_description(parse_module_description(path, std::string(name)));
}

// Every pointer and reference handed out by the registry functions is invalid after this.
void clear_module_descriptions() { descriptions().registry.clear(); }

}  // namespace bbshost
