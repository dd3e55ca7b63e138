// shown_value.cpp - values in messages (shown_value.h).
#include "bbshost/core/shown_value.h"

#include <cstdio>

namespace bbshost {

std::string shown_value(std::string_view text) {
    std::string out;
    std::size_t shown = 0;
    for (const char ch : text) {
        if (shown == kShownValueLength) return out + "...";
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += ch;
        }
        ++shown;
    }
    return out;
}

}  // namespace bbshost
