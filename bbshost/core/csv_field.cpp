// csv_field.cpp - CSV fields (csv_field.h).
#include "bbshost/core/csv_field.h"

namespace bbshost {

// Builds the field in two steps, the apostrophe first and then the quoting, so that the quotes
// enclose both.
std::string csv_field(std::string_view text) {
    std::string value(text);
    if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@'))
        value.insert(0, 1, '\'');
    // An inserted apostrophe makes value differ from text, which forces quotes: =1 becomes "'=1".
    if (value.find_first_of(",\"\r\n") == std::string::npos && value == text) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace bbshost
