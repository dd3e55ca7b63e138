// form_definition.cpp - laying a template on a screen (form_definition.h).
#include "bbshost/forms/form_definition.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace bbshost {
namespace {

// WORD must be given in upper case, because only the letters of the choice are raised before
// comparing: a choice "Save" matches "SAVE", but no choice matches "save". The sizes are compared
// first, so std::equal never reads past the end of WORD.
bool is_choice(const FormFieldDef &field, std::string_view word) {
    return std::any_of(field.choices.begin(), field.choices.end(), [&](const std::string &c) {
        return c.size() == word.size() &&
               std::equal(c.begin(), c.end(), word.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == y;
               });
    });
}

}  // namespace

// A field named CITY and 10 wide takes 4 + 1 + 10 + 1 = 16 bytes, so a form with that field alone
// needs 17.
int answer_area_size(const std::vector<FormFieldDef> &fields) {
    long total = 1;  // the zero byte that ends the whole string
    for (const FormFieldDef &field : fields)
        total += static_cast<long>(field.name.size()) + 1 + std::max(field.width, 0) + 1;
    // A total over the limit comes back as 32768, one more than allowed, so it still fits an int
    // and the caller can tell it from a good size.
    return total > form_answer_size_limit + 1 ? form_answer_size_limit + 1 : static_cast<int>(total);
}

FormDefinition build_form_definition(const Screen &screen, std::string_view template_text,
                                     int16_t screen_number) {
    const std::vector<TemplateField> names = parse_form_template(template_text);
    // It always throws, so the code after each check may rely on the condition having held.
    auto fail = [screen_number](const std::string &what) -> void {
        throw FormDefinitionError(fmt::format("screen {}: {}", screen_number, what));
    };
    // The field loop below uses one index for both lists, so the counts must agree before it
    // starts.
    if (screen.fields.size() != names.size())
        fail(fmt::format("it has {} fields but the template names {}", screen.fields.size(),
                         names.size()));
    if (screen.lines.size() > static_cast<std::size_t>(form_status_row))
        fail(fmt::format("it has {} lines; at most {} fit above the status line",
                         screen.lines.size(), form_status_row));

    FormDefinition form;
    form.screen_number = screen_number;
    for (std::size_t i = 0; i < screen.lines.size(); ++i) {
        if (screen.lines[i].size() > static_cast<std::size_t>(form_terminal_columns))
            fail(fmt::format("line {} is {} columns wide, more than {}", i + 1,
                             screen.lines[i].size(), form_terminal_columns));
        form.lines.push_back(screen.lines[i]);
    }

    bool can_end = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ScreenField &place = screen.fields[i];
        FormFieldDef field;
        field.name = names[i].name;
        field.choices = names[i].choices;
        field.multichoice = names[i].multichoice;
        field.row = place.row;
        field.column = place.column;
        field.width = place.width;
        // Rows are 0-based here and 1-based in the message: row 22 is the last allowed, and row 23
        // is reported as 24.
        if (place.row < 0 || place.row >= form_status_row)
            fail(fmt::format("field {} ({}) is on row {}, outside rows 1..{}", i, field.name,
                             place.row + 1, form_status_row));
        // The right edge may touch the limit: column 70 with width 10 ends at 80 and fits, width
        // 11 does not.
        if (place.width < 1 || place.column < 0 || place.column + place.width > form_terminal_columns)
            fail(fmt::format("field {} ({}) at column {} and {} wide does not fit columns 1..{}", i,
                             field.name, place.column + 1, place.width, form_terminal_columns));
        if (field.multichoice) {
            for (const std::string &choice : field.choices)
                if (choice.size() > static_cast<std::size_t>(field.width))
                    fail(fmt::format("field {} ({}) is {} wide, too narrow for its choice {}", i,
                                     field.name, field.width, choice));
            if (is_choice(field, "SAVE") || is_choice(field, "QUIT")) can_end = true;
        }
        form.fields.push_back(std::move(field));
    }
    // Indices are sorted instead of the fields themselves, since form.fields must stay in template
    // order, the order by which answers are numbered.
    std::vector<std::size_t> order(form.fields.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const FormFieldDef &a = form.fields[x];
        const FormFieldDef &b = form.fields[y];
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // Checking neighbours is enough: every width is at least 1, so if no neighbours on a row
    // overlap, no other pair does. A field at column 10, 5 wide, allows the next at 15 but not at
    // 14.
    for (std::size_t k = 1; k < order.size(); ++k) {
        const FormFieldDef &a = form.fields[order[k - 1]];
        const FormFieldDef &b = form.fields[order[k]];
        if (a.row == b.row && a.column + a.width > b.column)
            fail(fmt::format("fields {} ({}) and {} ({}) overlap", order[k - 1], a.name, order[k],
                             b.name));
    }
    if (!can_end)
        fail("the template offers no way to end the form (a MULTICHOICE field with ALT=SAVE or "
             "ALT=QUIT)");
    form.answer_size = answer_area_size(form.fields);
    // form_room_with_screen narrows this size to int16_t, where 32768 would not fit.
    if (form.answer_size > form_answer_size_limit)
        fail(fmt::format("the answer area would need more than {} bytes", form_answer_size_limit));
    return form;
}

}  // namespace bbshost
