// ssh_kind.cpp - the SSH listener kind and its registration.
#include "bbshost/ssh/ssh_kind.h"

#include <stdexcept>

#include <fmt/format.h>

#include "bbshost/runtime/host_config.h"
#include "bbshost/ssh/host_key.h"
#include "bbshost/ssh/ssh_algorithms.h"
#include "bbshost/ssh/ssh_transport.h"

namespace bbshost {
namespace {

void set_option(ssh_bind bind, enum ssh_bind_options_e option, const void *value, const char *what) {
    if (ssh_bind_options_set(bind, option, value) != SSH_OK)
        throw std::runtime_error(fmt::format("libssh refuses the {}: {}", what, ssh_get_error(bind)));
}

[[maybe_unused]] const bool kRegistered = register_transport_kind(
    "ssh", [](const TransportSetting &setting) { return std::make_unique<SshKind>(setting); });

}  // namespace

SshKind::SshKind(const TransportSetting &setting)
    : loop_(setting.loop), timers_(setting.timers), legacy_(setting.listener.legacy_algorithms) {
    const HostKeyFile key_file = load_host_key(host_key_path(setting.data_folder));
    fingerprint_ = key_file.fingerprint;
    created_ = key_file.created;
    bind_.reset(ssh_bind_new());
    if (!bind_) throw std::runtime_error("cannot start SSH: out of memory");
    ssh_bind bind = bind_.get();
    // Nothing from /etc/ssh: the host's settings are its own.
    const bool process_config = false;
    set_option(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &process_config, "configuration files setting");
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(key_file.private_key.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK)
        throw HostKeyError(fmt::format("{}: holds no private key that can be read",
                                       host_key_path(setting.data_folder).string()));
    if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        throw std::runtime_error(fmt::format("libssh refuses the host key: {}", ssh_get_error(bind)));
    }
    // The version line names the host, not the library and its version.
    set_option(bind, SSH_BIND_OPTIONS_BANNER, "bbshost", "version banner");
    const SshAlgorithms algorithms = ssh_algorithms(legacy_);
    set_option(bind, SSH_BIND_OPTIONS_KEY_EXCHANGE, algorithms.key_exchange.c_str(), "key exchanges");
    set_option(bind, SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, algorithms.host_keys.c_str(), "host key algorithms");
    set_option(bind, SSH_BIND_OPTIONS_CIPHERS_C_S, algorithms.ciphers.c_str(), "ciphers");
    set_option(bind, SSH_BIND_OPTIONS_CIPHERS_S_C, algorithms.ciphers.c_str(), "ciphers");
    set_option(bind, SSH_BIND_OPTIONS_HMAC_C_S, algorithms.macs.c_str(), "MACs");
    set_option(bind, SSH_BIND_OPTIONS_HMAC_S_C, algorithms.macs.c_str(), "MACs");
}

std::unique_ptr<CallerTransport> SshKind::make(int fd, ConnectionLimits limits, ConnectionEvents &events) {
    return std::make_unique<SshTransport>(loop_, timers_, bind_.get(), fd, limits, events);
}

std::string SshKind::description() const {
    return fmt::format("ssh, host key {}{}{}", fingerprint_, created_ ? ", made now" : "",
                       legacy_ ? ", legacy algorithms too" : "");
}

}  // namespace bbshost
