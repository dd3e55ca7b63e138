// shown_value.h - a value from outside (an import, a command's argument) as
// a message shows it: short, and with every byte that would end or garble
// the message written out.
#pragma once

#include <string>
#include <string_view>

namespace bbshost {

// The characters of a value a message shows before it cuts it short.
inline constexpr std::size_t kShownValueLength = 40;

// TEXT with a NUL as \0 and every other control byte as \xHH, cut to
// kShownValueLength characters with "..." after it.
std::string shown_value(std::string_view text);

}  // namespace bbshost
