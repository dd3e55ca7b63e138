// user_id.cpp - the user id rules of user_id.h.
#include "bbshost/accounts/user_id.h"

#include <fmt/format.h>

namespace bbshost {

// Checks a user id's length and then each byte, giving the first objection found, and compares two
// ids by folding ASCII letters only.
std::string user_id_problem(std::string_view id) {
    if (id.empty() || id.size() > kMaxUserIdLength)
        return fmt::format("user id must be 1 to {} characters", kMaxUserIdLength);
    for (unsigned char c : id) {
        if (c < 0x21 || c > 0x7e)
            return "user id may hold only printable ASCII characters, no blanks";
    }
    return {};
}

bool same_user_id(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Folds by hand, free of the locale: 'a' (0x61) becomes 'A' (0x41), while '{' stays and
        // never equals '['.
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace bbshost
