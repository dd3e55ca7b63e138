// public_key_line.cpp - reading and writing OpenSSH public key lines.
#include "bbshost/ssh/public_key_line.h"

#include <stdexcept>

#include <fmt/format.h>

#include "bbshost/ssh/ssh_handles.h"

namespace bbshost {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

// The libssh key of TYPE and BASE64.
SshKey import_public(const std::string &type, const std::string &base64) {
    const enum ssh_keytypes_e kind = ssh_key_type_from_name(type.c_str());
    if (kind == SSH_KEYTYPE_UNKNOWN) throw std::invalid_argument(fmt::format("\"{}\" is no key type", type));
    ssh_key key = nullptr;
    if (ssh_pki_import_pubkey_base64(base64.c_str(), kind, &key) != SSH_OK || !key)
        throw std::invalid_argument(fmt::format("the {} key's text cannot be read", type));
    SshKey owned(key);
    const char *real = ssh_key_type_to_char(ssh_key_type(key));
    if (!real || type != real)
        throw std::invalid_argument(fmt::format("the line says {}, the key is {}", type, real ? real : "unknown"));
    return owned;
}

}  // namespace

std::optional<PublicKeyLine> parse_public_key_line(std::string_view line) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t type_end = line.find_first_of(kBlanks);
    if (type_end == std::string_view::npos)
        throw std::invalid_argument("expected \"TYPE BASE64 [COMMENT]\", found one word");
    const std::string type(line.substr(0, type_end));
    std::string_view rest = trimmed(line.substr(type_end));
    const std::size_t base64_end = rest.find_first_of(kBlanks);
    const std::string base64(rest.substr(0, base64_end));
    const std::string comment(base64_end == std::string_view::npos ? std::string_view() : trimmed(rest.substr(base64_end)));
    import_public(type, base64);
    return PublicKeyLine{type + " " + base64, comment};
}

std::string public_key_fingerprint(const std::string &key) {
    const std::size_t blank = key.find(' ');
    if (blank == std::string::npos) throw std::invalid_argument("expected \"TYPE BASE64\"");
    SshKey imported = import_public(key.substr(0, blank), key.substr(blank + 1));
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(imported.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        throw std::invalid_argument("cannot take the key's fingerprint");
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (!text) throw std::invalid_argument("cannot take the key's fingerprint");
    std::string fingerprint(text);
    ssh_string_free_char(text);
    return fingerprint;
}

std::string public_key_text(ssh_key k) {
    char *base64 = nullptr;
    if (!k || ssh_pki_export_pubkey_base64(k, &base64) != SSH_OK || !base64) return {};
    std::string text = fmt::format("{} {}", ssh_key_type_to_char(ssh_key_type(k)), base64);
    ssh_string_free_char(base64);
    return text;
}

}  // namespace bbshost
