// public_key_line.h - an OpenSSH public key as a user hands it over: one line
// of id_ed25519.pub or authorized_keys, "TYPE BASE64 [COMMENT]".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

namespace bbshost {

struct PublicKeyLine {
    std::string key;      // "TYPE BASE64", the form stored and matched
    std::string comment;  // the rest of the line, blanks around it taken off
};

// LINE read as a public key: nothing for a blank line or a comment (#...);
// throws std::invalid_argument saying what is wrong for a line that is no
// key libssh can read (options before the type are not taken), or whose
// key is not of the type the line names.
std::optional<PublicKeyLine> parse_public_key_line(std::string_view line);

// The fingerprint of KEY ("TYPE BASE64"), "SHA256:..." as OpenSSH shows it.
// Throws std::invalid_argument when KEY is no key.
std::string public_key_fingerprint(const std::string &key);

// "TYPE BASE64" of the libssh key KEY (a public key a client offered);
// empty when it cannot be written out.
std::string public_key_text(ssh_key key);

}  // namespace bbshost
