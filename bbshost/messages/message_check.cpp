// message_check.cpp - checks a message file against the module description
// that names it: every declared option present with its kind (unless it has a
// default), every declared message present with conversions that take exactly
// the declared arguments (unless it is optional), every declared screen
// present; and fills in the defaults of the options a file leaves out.
#include <fmt/format.h>

#include "bbshost/messages/message_file.h"

namespace bbshost {
namespace {

std::string kinds_text(const std::vector<ArgumentKind> &kinds) {
    if (kinds.empty()) return "no arguments";
    std::string out;
    for (ArgumentKind kind : kinds) {
        if (!out.empty()) out += ", ";
        out += kind == ArgumentKind::number ? "a number (%d)" : "a text (%s)";
    }
    return out;
}

}  // namespace

std::vector<std::string> check_message_file(const MessageFile &file,
                                            const ModuleDescription &description) {
    std::vector<std::string> problems;
    const std::string &from = description.file_name;
    for (const auto &[number, kind] : description.options) {
        auto found = file.options.find(number);
        if (found == file.options.end()) {
            if (description.option_defaults.count(number) != 0) continue;
            problems.push_back(fmt::format("{}: option {}: missing; expected a {} option, as {} "
                                           "declares",
                                           file.name, number, option_kind_name(kind), from));
        } else if (found->second.kind != kind) {
            problems.push_back(fmt::format("{}:{}: option {}: expected a {} option, as {} declares, "
                                           "found a {} option",
                                           file.name, found->second.line, number,
                                           option_kind_name(kind), from,
                                           option_kind_name(found->second.kind)));
        }
    }
    for (const auto &[number, kinds] : description.messages) {
        auto found = file.messages.find(number);
        if (found == file.messages.end()) {
            if (description.optional_messages.count(number) != 0) continue;
            problems.push_back(fmt::format("{}: message {}: missing; expected a text taking {}, as "
                                           "{} declares",
                                           file.name, number, kinds_text(kinds), from));
            continue;
        }
        std::vector<ArgumentKind> written = found->second.text.argument_kinds();
        if (written != kinds) {
            problems.push_back(fmt::format("{}:{}: message {}: expected conversions for {}, in "
                                           "that order, as {} declares; the text has {}",
                                           file.name, found->second.line, number,
                                           kinds_text(kinds), from, kinds_text(written)));
        }
    }
    // A message the description does not declare gets no arguments from the
    // module, so its text may not ask for any.
    for (const auto &[number, entry] : file.messages) {
        if (description.messages.count(number) != 0) continue;
        std::vector<ArgumentKind> written = entry.text.argument_kinds();
        if (!written.empty()) {
            problems.push_back(fmt::format("{}:{}: message {}: expected no conversions, since {} "
                                           "declares no arguments for it; the text has {}",
                                           file.name, entry.line, number, from,
                                           kinds_text(written)));
        }
    }
    for (int16_t number : description.screens) {
        if (file.screens.count(number) == 0) {
            problems.push_back(fmt::format("{}: screen {}: missing; expected a screen block, as {} "
                                           "declares",
                                           file.name, number, from));
        }
    }
    return problems;
}

void fill_option_defaults(MessageFile &file, const ModuleDescription &description) {
    for (const auto &[number, value] : description.option_defaults) {
        if (file.options.count(number) != 0) continue;
        OptionEntry entry;
        entry.kind = description.options.at(number);
        entry.value = value;
        file.options[number] = entry;  // line 0: not written in the file
    }
}

}  // namespace bbshost
