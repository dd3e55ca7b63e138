// console_tokens.h - the secrets of the web console: session cookies, CSRF
// tokens and API keys are 256 random bits from libsodium, written as 64 hex
// digits; what the console keeps of a cookie or a key is its BLAKE2b digest,
// so neither the memory of a running host nor host.db holds one that could
// be replayed.
#pragma once

#include <string>
#include <string_view>

namespace bbshost {

inline constexpr std::size_t kTokenBytes = 32;  // 256 bits

// A new random token: 64 lower-case hex digits.
std::string new_token();
// The digest kept in place of TOKEN: 64 hex digits.
std::string token_digest(std::string_view token);
// True when TOKEN is 64 hex digits (anything else is refused unread).
bool token_shaped(std::string_view token);
// Compares two texts in a time that depends on their length only.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace bbshost
