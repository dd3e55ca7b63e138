// html_text.cpp - escaping for the console's pages (html_text.h).
#include "bbshost/console/html_text.h"

#include <cstdint>

#include "bbshost/console/utf8_text.h"

namespace bbshost {
namespace {


// Appends the picture of control byte C: U+2400 + C, U+2421 for DEL.
void append_picture(std::string &out, unsigned char c) {
    const uint32_t code = c == 0x7F ? 0x2421 : 0x2400 + c;
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

template <class Plain>
std::string rewritten(std::string_view text, Plain plain) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            append_picture(out, c);
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (length == 1)
            plain(out, static_cast<char>(c));
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

std::string html_escaped(std::string_view text) {
    return rewritten(text, [](std::string &out, char c) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    });
}

std::string visible_text(std::string_view text) {
    return rewritten(text, [](std::string &out, char c) { out += c; });
}

}  // namespace bbshost
