// completion_hint.cpp - what an argument completes as (completion_hint.h).
#include "bbshost/cli/completion_hint.h"

#include <sstream>

namespace bbshost {
namespace {

// The name of the validator that marks a file name. It checks nothing and
// has no description, so --help shows the option as before.
constexpr const char *kFileNameMark = "completes a file name";

bool has_validator(CLI::Option &option, const std::string &name) {
    try {
        option.get_validator(name);
        return true;
    } catch (const CLI::OptionNotFound &) {
        return false;
    }
}

// The words of a set the option is checked against: --help shows its type
// as "TEXT:{json,csv}", one part for each validator that describes itself.
std::vector<std::string> set_words(const CLI::Option &option) {
    std::vector<std::string> words;
    std::istringstream parts(option.get_type_name());
    for (std::string part; std::getline(parts, part, ':');) {
        if (part.size() < 2 || part.front() != '{' || part.back() != '}') continue;
        std::istringstream members(part.substr(1, part.size() - 2));
        for (std::string word; std::getline(members, word, ',');) words.push_back(word);
    }
    return words;
}

}  // namespace

CLI::Option *completes_file_name(CLI::Option *option) {
    return option->check(CLI::Validator([](std::string &) { return std::string(); }, "", kFileNameMark));
}

CompletedValue completed_value(CLI::Option &option) {
    using Kind = CompletedValue::Kind;
    if (option.get_expected_max() == 0) return {};
    if (!option.nonpositional()) {
        const std::string name = option.get_name(true);
        if (name == "DIR") return {Kind::folder, {}};
        if (name == "FILE") return {Kind::file, {}};
    }
    if (has_validator(option, kFileNameMark)) return {Kind::file, {}};
    if (std::vector<std::string> words = set_words(option); !words.empty()) return {Kind::words, words};
    return {Kind::text, {}};
}

}  // namespace bbshost
