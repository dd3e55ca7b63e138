// host_key.h - the SSH host key of a data folder: an Ed25519 private key in
// ssh_host_ed25519_key (OpenSSH's format), readable by its owner only.
//
// `bbshost init` makes it; a folder made before the host spoke SSH gets one
// at the first start with an ssh listener. A key file that cannot be read, is
// no regular file, can be read or written by the group or by others, or holds
// no Ed25519 private key stops start-up with an error that names the file and
// what is wrong (and how to put it right).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace bbshost {

class HostKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kHostKeyFileName = "ssh_host_ed25519_key";

std::filesystem::path host_key_path(const std::filesystem::path &folder);

// Makes a new key at PATH (mode 0600, refused when PATH exists). Returns its
// fingerprint. Throws HostKeyError naming PATH.
std::string create_host_key(const std::filesystem::path &path);

struct HostKeyFile {
    std::string private_key;  // the file's text, for the SSH listener
    std::string fingerprint;  // "SHA256:...", as OpenSSH shows it
    bool created = false;     // there was none: made now
};

// Reads the key at PATH, making it first when there is no file at all (see
// above). Throws HostKeyError.
HostKeyFile load_host_key(const std::filesystem::path &path);

// The fingerprint of the private key TEXT ("SHA256:..."). Throws HostKeyError.
std::string host_key_fingerprint(const std::string &text);

}  // namespace bbshost
