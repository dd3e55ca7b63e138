// utf8_text.h - reading text that claims to be UTF-8 one character at a
// time, telling its valid sequences from stray bytes (overlong forms,
// surrogates and code points past U+10FFFF count as stray).
#pragma once

#include <cstddef>
#include <string_view>

namespace bbshost {

// The length of the UTF-8 sequence at TEXT[I] (1 for ASCII), or 0 when the
// byte there does not begin a valid one. REQUIRES I < TEXT.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

}  // namespace bbshost
