// form_definition.h - a form as the engine runs it: the fields of the
// template laid on the fields of a screen (the screen's fields, in reading
// order, take the template's fields in order), and the size of the answer
// area the form needs.
//
// Answer area size. The module formats its initial answers as NAME=value
// items, each ended by a zero byte, then one more zero byte. A field holds at
// most `width` characters, so the area needs, for every field of the
// template (the closing choice field too, so that it could be given an
// initial answer as well),
//
//     name length + 1 ('=') + width + 1 (the zero byte)
//
// and one byte more for the zero byte that ends the whole string. The size
// must fit the 16-bit result of form_room (at most 32767).
//
// The screen must fit an 80x24 terminal with the engine's status line on the
// last row: fixed text on rows 0..22, each field on one of those rows inside
// columns 0..79. A MULTICHOICE field must be wide enough for its longest
// choice. A form must offer a way to end: a MULTICHOICE field with a SAVE or
// a QUIT choice.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/core/screen.h"
#include "bbshost/forms/form_template.h"

namespace bbshost {

inline constexpr int form_terminal_columns = 80;
inline constexpr int form_terminal_rows = 24;
inline constexpr int form_status_row = 23;  // 0-based: the 24th row
inline constexpr int form_answer_size_limit = 32767;

struct FormFieldDef {
    std::string name;
    std::vector<std::string> choices;  // ALT values
    bool multichoice = false;
    int row = 0;     // 0-based screen row
    int column = 0;  // 0-based screen column
    int width = 0;   // characters shown and held
};

struct FormDefinition {
    int16_t screen_number = 0;
    std::vector<std::string> lines;  // fixed text, rows 0..22
    std::vector<FormFieldDef> fields;  // template order
    int answer_size = 0;            // bytes of the answer area, see above
};

// A template and a screen that do not make a form; what() names the screen
// number and, where there is one, the field.
class FormDefinitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer area size of FIELDS (their names and widths), as described above.
int answer_area_size(const std::vector<FormFieldDef> &fields);

// The form of TEMPLATE_TEXT on SCREEN (screen message SCREEN_NUMBER). Returns
// the definition; throws FormTemplateError for a bad template and
// FormDefinitionError when the counts of fields differ, a field or line does
// not fit the terminal, a choice is wider than its field, the form has no
// SAVE or QUIT choice, or the answer area would exceed 32767 bytes.
FormDefinition build_form_definition(const Screen &screen, std::string_view template_text,
                                     int16_t screen_number);

}  // namespace bbshost
