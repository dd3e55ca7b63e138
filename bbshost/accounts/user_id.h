// user_id.h - what a user id may be, and how two are compared.
//
// A user id is 1 to 29 printable ASCII characters (0x21 '!' to 0x7E '~'): no
// blank, no control character, nothing outside ASCII, so a user id shown on
// another caller's screen can never carry a terminal control sequence. It is
// stored as typed and compared without regard to case ("Anna", "ANNA" and
// "anna" are one user): the accounts table holds it with SQLite's NOCASE
// collation, which folds exactly the ASCII letters.
#pragma once

#include <string>
#include <string_view>

namespace bbshost {

inline constexpr size_t kMaxUserIdLength = 29;  // AccountRecord.user_id holds 29 and a zero

// Returns an empty string when ID is a valid user id, otherwise why it is not
// (for an error message, e.g. "user id must be 1 to 29 characters").
std::string user_id_problem(std::string_view id);

inline bool valid_user_id(std::string_view id) { return user_id_problem(id).empty(); }

// True when A and B name the same user (equal apart from ASCII case).
bool same_user_id(std::string_view a, std::string_view b);

}  // namespace bbshost
