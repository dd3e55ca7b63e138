// console_tokens.cpp - random tokens and their digests (console_tokens.h).
#include "bbshost/console/console_tokens.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace bbshost {
namespace {

void ensure_sodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

std::string hex_of(const unsigned char *bytes, std::size_t size) {
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

}  // namespace

std::string new_token() {
    ensure_sodium();
    std::array<unsigned char, kTokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string hex = hex_of(bytes.data(), bytes.size());
    sodium_memzero(bytes.data(), bytes.size());
    return hex;
}

std::string token_digest(std::string_view token) {
    ensure_sodium();
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    return hex_of(digest.data(), digest.size());
}

bool token_shaped(std::string_view token) {
    if (token.size() != kTokenBytes * 2) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace bbshost
