// form_template.h - the field template of a form: blank-separated field
// names, each optionally followed by options in parentheses, for example
//
//   RATE SUN1 MON1 DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)
//
// A name is 1 to 32 letters, digits or underscores. The options are
// blank-separated words: ALT=VALUE offers VALUE as one choice of the field
// (1 to 32 printable characters other than blanks and parentheses), and
// MULTICHOICE makes the field a choice among its ALT values. Field indices
// count from 0 in template order.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

inline constexpr std::size_t form_template_max_length = 8192;
inline constexpr std::size_t form_max_fields = 1024;
inline constexpr std::size_t form_name_max_length = 32;
inline constexpr std::size_t form_choice_max_length = 32;

struct TemplateField {
    std::string name;
    std::vector<std::string> choices;  // the ALT values, in template order
    bool multichoice = false;
};

// A template that breaks a rule. offset() is the 0-based position in the
// template text where the trouble starts; what() names the field (when one
// is known) and what was expected.
class FormTemplateError : public std::runtime_error {
public:
    FormTemplateError(std::size_t offset, const std::string &what)
        : std::runtime_error(what), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// The fields of TEXT in template order. Throws FormTemplateError for an empty
// template, a text longer than form_template_max_length or with a character
// that is not printable ASCII, more than form_max_fields fields, a bad or
// repeated name, an unclosed or stray parenthesis, an unknown option, an
// empty or repeated ALT value, or a MULTICHOICE field without ALT values.
std::vector<TemplateField> parse_form_template(std::string_view text);

}  // namespace bbshost
