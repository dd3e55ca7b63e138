// answer_area.h - reading a module's initial answers: NAME=value items, each
// ended by a zero byte, the whole ended by one more zero byte (an empty item).
//
// Reading never goes past the size it is given. An item that the size cuts
// off before its zero byte is dropped, as is an item without '=' or whose
// name is no field of the form; a value longer than its field's width is cut
// to the width. When a name comes twice, the later item wins.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bbshost/forms/form_definition.h"

namespace bbshost {

struct AnswerLoad {
    int loaded = 0;     // items that set a field's answer
    int ignored = 0;    // items dropped (no '=', unknown name, cut off)
    int truncated = 0;  // loaded values that were cut to their field's width
};

// Reads the items in AREA (SIZE bytes; nothing when AREA is null) into
// ANSWERS, one per field of FORM (ANSWERS is resized to the field count;
// fields that no item names keep their answer). Returns what was read.
AnswerLoad load_answer_area(const FormDefinition &form, const char *area, std::size_t size,
                            std::vector<std::string> &answers);

}  // namespace bbshost
