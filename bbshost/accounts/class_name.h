// class_name.h - what a user class name may be.
//
// A class name is 1 to 15 characters of A-Z, 0-9, '_' and '-'. Names are kept
// in upper case: normalize_class_name folds lower-case letters first, so
// "guest" and "GUEST" name one class. Lookups (find_class) match the stored
// upper-case name exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

inline constexpr size_t kMaxClassNameLength = 15;  // HostClassRecord.class_name holds 15 and a zero

// The upper-case form of NAME when it is a valid class name once folded;
// nothing otherwise.
std::optional<std::string> normalize_class_name(std::string_view name);

// Why TEXT cannot be a class description: at most 59 printable ASCII
// characters ("" when it can).
std::string class_description_problem(std::string_view text);

// Why NAME is no class name ("" when it is one, after folding).
std::string class_name_problem(std::string_view name);

}  // namespace bbshost
