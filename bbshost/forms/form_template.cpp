// form_template.cpp - reading a form's field template (form_template.h).
#include "bbshost/forms/form_template.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace bbshost {
namespace {

// Parses a field template in one pass from left to right, turning text such as "NAME OK(ALT=YES
// ALT=NO MULTICHOICE)" into a list of fields with their choices. read() first checks the length
// and every byte, then alternates between reading a field and skipping blanks; a field hands its
// parenthesis to read_options(), which passes each word to read_option(). These methods share one
// position that only moves forward. The first error throws FormTemplateError, so the caller gets
// either the whole list or nothing.
bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Blank and ')' would end the option word anyway; '(' is what this has to keep out of a choice, as
// in ALT=A(B.
bool choice_char(char c) { return c > ' ' && c < 0x7f && c != '(' && c != ')'; }

// Ignores case, for option keywords and for comparing choices.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// A printable rendering of C for messages.
std::string shown(char c) {
    if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", static_cast<unsigned char>(c));
}

class TemplateReader {
public:
    explicit TemplateReader(std::string_view text) : text_(text) {}

    std::vector<TemplateField> read() {
        if (text_.size() > form_template_max_length)
            fail(form_template_max_length,
                 fmt::format("the template is {} characters long, more than {}", text_.size(),
                             form_template_max_length));
        // Runs before any parsing, so later steps meet printable ASCII only, and the space is the
        // only blank: a tab or line break is refused here.
        for (std::size_t i = 0; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c < 0x20 || c >= 0x7f) fail(i, fmt::format("{} is not printable text", shown(c)));
        }
        skip_blanks();
        while (pos_ < text_.size()) {
            read_field();
            // Refuses "A-B" at the '-' and "A(ALT=X)B" at the B. back() is valid because
            // read_field() has either added a field or thrown.
            if (pos_ < text_.size() && text_[pos_] != ' ')
                fail(pos_, fmt::format("field {}: a blank or the end expected after it, found {}",
                                       fields_.back().name, shown(text_[pos_])));
            skip_blanks();
        }
        if (fields_.empty()) fail(0, "the template names no field");
        // Moves the list out, so a reader serves for one read() only.
        return std::move(fields_);
    }

private:
    [[noreturn]] void fail(std::size_t at, const std::string &what) const {
        // The exception carries the offset counted from 0, while its message counts from 1.
        throw FormTemplateError(at, fmt::format("field template, position {}: {}", at + 1, what));
    }

    void skip_blanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    void read_field() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && name_char(text_[pos_])) ++pos_;
        if (pos_ == start) fail(pos_, fmt::format("a field name expected, found {}", shown(text_[pos_])));
        TemplateField field;
        field.name = std::string(text_.substr(start, pos_ - start));
        if (field.name.size() > form_name_max_length)
            fail(start, fmt::format("field name {} is longer than {} characters", field.name,
                                    form_name_max_length));
        // Compared exactly, so "Name" and "NAME" are two different fields, unlike choices, which
        // ignore case.
        if (!names_.insert(field.name).second)
            fail(start, fmt::format("field {} is named twice", field.name));
        if (fields_.size() == form_max_fields)
            fail(start, fmt::format("more than {} fields", form_max_fields));
        // The parenthesis must touch the name. In "A (ALT=X)" field A ends without options, and
        // the '(' then fails as the start of a name.
        if (pos_ < text_.size() && text_[pos_] == '(') read_options(field);
        // Checked once all options are read, so MULTICHOICE may stand before or after its ALT
        // values. ALT values without MULTICHOICE are accepted.
        if (field.multichoice && field.choices.empty())
            fail(start, fmt::format("field {} is MULTICHOICE but offers no ALT value", field.name));
        fields_.push_back(std::move(field));
    }

    void read_options(TemplateField &field) {
        // Remembers the opening parenthesis, so that an unclosed one is reported where it began
        // and not at the end of the text.
        const std::size_t open = pos_++;
        for (;;) {
            skip_blanks();
            if (pos_ >= text_.size())
                fail(open, fmt::format("field {}: the options' parenthesis is not closed", field.name));
            if (text_[pos_] == ')') {
                ++pos_;
                return;
            }
            // The word has at least one character, since blanks, ')' and the end were ruled out
            // above; the loop therefore always advances.
            const std::size_t start = pos_;
            while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != ')') ++pos_;
            read_option(field, start, text_.substr(start, pos_ - start));
        }
    }

    void read_option(TemplateField &field, std::size_t at, std::string_view word) {
        if (same_word(word, "MULTICHOICE")) {
            field.multichoice = true;
            return;
        }
        // Splits at the first '=', so ALT=A=B offers the choice "A=B".
        const std::size_t eq = word.find('=');
        if (eq == std::string_view::npos || !same_word(word.substr(0, eq), "ALT"))
            fail(at, fmt::format("field {}: unknown option {} (ALT=value or MULTICHOICE expected)",
                                 field.name, std::string(word)));
        const std::string_view value = word.substr(eq + 1);
        if (value.empty()) fail(at, fmt::format("field {}: ALT= without a value", field.name));
        if (value.size() > form_choice_max_length)
            fail(at, fmt::format("field {}: ALT value {} is longer than {} characters", field.name,
                                 std::string(value), form_choice_max_length));
        if (!std::all_of(value.begin(), value.end(), choice_char))
            fail(at, fmt::format("field {}: ALT value {} holds a character a choice may not",
                                 field.name, std::string(value)));
        // YES and yes count as the same choice. The search is linear over this field's choices;
        // other fields may offer the same value.
        for (const std::string &existing : field.choices)
            if (same_word(existing, value))
                fail(at, fmt::format("field {}: ALT value {} is offered twice", field.name,
                                     std::string(value)));
        field.choices.emplace_back(value);
    }

    // A view of the caller's text, which must outlive the reader; names and choices are copied
    // into strings, so the result does not depend on it.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<TemplateField> fields_;
    std::set<std::string> names_;
};

}  // namespace

std::vector<TemplateField> parse_form_template(std::string_view text) {
    return TemplateReader(text).read();
}

}  // namespace bbshost
