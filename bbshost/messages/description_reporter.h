// description_reporter.h - the errors of one module description file, shared
// by the readers of its sections: "FILE:LINE: KEY: expected ...".
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "bbshost/messages/module_description.h"

namespace bbshost {

class DescriptionReporter {
public:
    explicit DescriptionReporter(std::string file) : file_(std::move(file)) {}

    // Throws DescriptionError "FILE:LINE: KEY: expected EXPECTED", the line
    // being NODE's (left out when there is no node or it has no line).
    [[noreturn]] void fail(const toml::node *node, std::string_view key, std::string_view expected) const {
        std::string where = file_;
        if (node != nullptr && node->source().begin.line != 0) {
            where += fmt::format(":{}", node->source().begin.line);
        }
        throw DescriptionError(fmt::format("{}: {}: expected {}", where, key, expected));
    }
    const std::string &file() const { return file_; }

private:
    std::string file_;
};

// A file name without a folder: no '/' or '\\', no control character, not "." or "..".
inline bool plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](unsigned char c) {
        return c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
    });
}

// A text without control characters.
inline bool printable_text(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The sections of a description besides the message file's interface, each
// read into OUT from ROOT (nothing when the section is absent).
void read_record_files(const DescriptionReporter &report, const toml::table &root, ModuleDescription &out);
void read_menu_entry(const DescriptionReporter &report, const toml::table &root, ModuleDescription &out);

}  // namespace bbshost
