// web_console_config.cpp - the checks of [web_console] (web_console_config.h).
#include "bbshost/runtime/web_console_config.h"

#include <arpa/inet.h>

#include <fmt/format.h>

namespace bbshost {

bool loopback_address(const std::string &address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) != 1) return false;
    return (ntohl(v4.s_addr) >> 24) == 127;
}

std::vector<std::string> web_console_faults(const WebConsoleConfig &config) {
    std::vector<std::string> faults;
    if (!config.enabled) return faults;
    if (config.tls_certificate.empty() != config.tls_key.empty())
        faults.push_back("web_console: tls_certificate and tls_key go together; give both or neither");
    if (!loopback_address(config.address) && !config.tls() && !config.allow_plain)
        faults.push_back(fmt::format(
            "web_console: address {} is not loopback and there is no TLS (tls_certificate, tls_key); "
            "sysop passwords and session cookies would cross the network in clear. Give the TLS files, "
            "or set allow_plain = true if another layer encrypts the link",
            config.address));
    return faults;
}

}  // namespace bbshost
