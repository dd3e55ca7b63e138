// host_key.cpp - making, checking and reading the SSH host key.
#include "bbshost/ssh/host_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>
#include <libssh/libssh.h>

#include "bbshost/ssh/ssh_handles.h"

namespace bbshost {

std::filesystem::path host_key_path(const std::filesystem::path &folder) { return folder / kHostKeyFileName; }

namespace {

std::string fingerprint_of(ssh_key key, const std::string &what) {
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        throw HostKeyError(fmt::format("{}: cannot take the key's fingerprint", what));
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (!text) throw HostKeyError(fmt::format("{}: cannot take the key's fingerprint", what));
    std::string fingerprint(text);
    ssh_string_free_char(text);
    return fingerprint;
}

SshKey import_private(const std::string &text, const std::string &what) {
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || !key)
        throw HostKeyError(fmt::format("{}: holds no private key that can be read", what));
    SshKey owned(key);
    if (ssh_key_type(key) != SSH_KEYTYPE_ED25519)
        throw HostKeyError(fmt::format("{}: holds a {} key; the host key is an Ed25519 key", what,
                                       ssh_key_type_to_char(ssh_key_type(key))));
    return owned;
}

std::string fingerprint_of_text(const std::string &text, const std::string &what) {
    SshKey key = import_private(text, what);
    return fingerprint_of(key.get(), what);
}

}  // namespace

std::string host_key_fingerprint(const std::string &text) { return fingerprint_of_text(text, "host key"); }

std::string create_host_key(const std::filesystem::path &path) {
    const std::string what = path.string();
    ssh_key made = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK || !made)
        throw HostKeyError(fmt::format("{}: cannot make an Ed25519 key", what));
    SshKey key(made);
    char *text = nullptr;
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK || !text)
        throw HostKeyError(fmt::format("{}: cannot write the key out", what));
    const std::string body(text);
    ssh_string_free_char(text);
    // Made with its mode: the key is never readable by others, not even
    // for a moment.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw HostKeyError(fmt::format("{}: cannot create: {}", what, std::strerror(errno)));
    std::size_t done = 0;
    while (done < body.size()) {
        const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw HostKeyError(fmt::format("{}: cannot write: {}", what, std::strerror(error)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw HostKeyError(fmt::format("{}: cannot write: {}", what, std::strerror(error)));
    }
    return fingerprint_of(key.get(), what);
}

HostKeyFile load_host_key(const std::filesystem::path &path) {
    const std::string what = path.string();
    HostKeyFile file;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) throw HostKeyError(fmt::format("{}: cannot be read: {}", what, std::strerror(errno)));
        create_host_key(path);
        file.created = true;
        if (::lstat(path.c_str(), &status) != 0)
            throw HostKeyError(fmt::format("{}: cannot be read: {}", what, std::strerror(errno)));
    }
    if (!S_ISREG(status.st_mode))
        throw HostKeyError(fmt::format("{}: is not a regular file; the SSH host key must be one", what));
    if ((status.st_mode & 077) != 0)
        throw HostKeyError(fmt::format("{}: mode {:o} lets others read or change the SSH host key; "
                                       "make it the owner's only with: chmod 600 {}",
                                       what, status.st_mode & 0777, what));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw HostKeyError(fmt::format("{}: cannot be read: {}", what, std::strerror(errno)));
    file.private_key = text.str();
    file.fingerprint = fingerprint_of_text(file.private_key, what);
    return file;
}

}  // namespace bbshost
