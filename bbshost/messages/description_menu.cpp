// description_menu.cpp - reads the [menu] table of a module description: the
// key, label and access rights of the module's entry in the host menu
// (module_description.h).
#include <fmt/format.h>

#include <algorithm>

#include "bbshost/messages/description_reporter.h"

namespace bbshost {
namespace {

// Builds the module's menu entry from the [menu] table and hands it to the description only when
// all its parts have passed. read_menu_entry rejects unknown keys, gets the key from menu_key,
// then checks the label and collects the rights; a failed check throws, so a partly read table
// does not reach out.menu. The key is read first, since its line is then taken from a node that
// menu_key has proved to exist.
constexpr std::size_t label_max = 40;

struct NamedRight {
    std::string_view name;
    AccessRight right;
};
// Another right needs a row here and a mention in the two error texts of read_menu_entry, which
// spell the names out.
constexpr NamedRight access_rights[] = {{"sysop", AccessRight::sysop}, {"console", AccessRight::console}};

char menu_key(const DescriptionReporter &report, const toml::table &menu) {
    const toml::node *node = menu.get("key");
    const std::optional<std::string> text = node ? node->value<std::string>() : std::nullopt;
    // 0 stands for a missing key, a value that is not a string and a text of the wrong length; it
    // fails the letter-or-digit test below.
    char key = text && text->size() == 1 ? (*text)[0] : 0;
    // Folding comes before both tests, so "r" is looked up in HOST_MENU_KEYS as 'R' and returned
    // that way.
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    const bool letter_or_digit = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    if (!letter_or_digit) report.fail(node ? node : &menu, "menu.key", "one letter or digit in double quotes");
    if (HOST_MENU_KEYS.find(key) != std::string_view::npos) {
        std::string kept;
        for (char k : HOST_MENU_KEYS) kept += kept.empty() ? std::string(1, k) : fmt::format(", {}", k);
        report.fail(node, "menu.key",
                    fmt::format("a key the host menu does not use itself (it keeps {} for its own commands)", kept));
    }
    return key;
}

}  // namespace

void read_menu_entry(const DescriptionReporter &report, const toml::table &root, ModuleDescription &out) {
    const toml::node *node = root.get("menu");
    if (node == nullptr) return;
    const toml::table *menu = node->as_table();
    if (menu == nullptr) report.fail(node, "menu", "a table");
    for (auto &&[key, value] : *menu)
        if (key.str() != "key" && key.str() != "label" && key.str() != "rights")
            report.fail(&value, fmt::format("menu.{}", key.str()), "only the keys key, label, rights");

    MenuDeclaration entry;
    entry.key = menu_key(report, *menu);
    entry.line = static_cast<int>(menu->get("key")->source().begin.line);

    const toml::node *label = menu->get("label");
    const std::optional<std::string> text = label ? label->value<std::string>() : std::nullopt;
    // size() counts bytes, so a two-byte UTF-8 character uses up two of the 40.
    if (!text || text->empty() || text->size() > label_max || !printable_text(*text))
        report.fail(label ? label : menu, "menu.label",
                    fmt::format("a text of 1 to {} printable characters in double quotes", label_max));
    entry.label = *text;

    if (const toml::node *rights = menu->get("rights")) {
        const toml::array *list = rights->as_array();
        if (list == nullptr) report.fail(rights, "menu.rights", "a list of rights, \"sysop\" or \"console\"");
        for (const toml::node &item : *list) {
            const std::optional<std::string> name = item.value<std::string>();
            // An item that is not a string leaves NAME empty, matches no row and ends in the error
            // below.
            auto found = std::find_if(std::begin(access_rights), std::end(access_rights),
                                      [&](const NamedRight &r) { return name && r.name == *name; });
            if (found == std::end(access_rights)) report.fail(&item, "menu.rights", "rights \"sysop\" or \"console\"");
            // A repeated right is no error but is kept once: ["sysop", "console", "sysop"] gives
            // sysop, console.
            if (std::find(entry.rights.begin(), entry.rights.end(), found->right) == entry.rights.end())
                entry.rights.push_back(found->right);
        }
    }
    out.menu = std::move(entry);
}

}  // namespace bbshost
