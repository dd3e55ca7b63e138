// class_name.cpp - the class name rules of class_name.h.
#include "bbshost/accounts/class_name.h"

#include <fmt/format.h>

namespace bbshost {

// An empty result means the name is valid. Length is checked first, so a name that is both too
// long and badly spelled reports its length.
std::string class_name_problem(std::string_view name) {
    if (name.empty() || name.size() > kMaxClassNameLength)
        return fmt::format("class name must be 1 to {} characters", kMaxClassNameLength);
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return "class name may hold only letters, digits, '_' and '-'";
    }
    return {};
}

// Only a to z change, so "Guest-1" becomes "GUEST-1" and the length stays within the limit already
// checked.
std::optional<std::string> normalize_class_name(std::string_view name) {
    if (!class_name_problem(name).empty()) return std::nullopt;
    std::string upper(name);
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string class_description_problem(std::string_view text) {
    constexpr size_t kMaxDescription = 59;  // HostClassRecord.description holds 59 and a zero
    if (text.size() > kMaxDescription)
        return "description must be at most " + std::to_string(kMaxDescription) + " characters";
    // As unsigned values, bytes from 0x80 up exceed 0x7e and are refused, as are tabs and line
    // ends below 0x20; an empty text passes.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return "description may hold only printable ASCII characters";
    return {};
}

}  // namespace bbshost
