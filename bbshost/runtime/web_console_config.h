// web_console_config.h - the sysop's web console as bbshost.toml sets it up
// ([web_console]): where it listens, its TLS files, and who may log in
// besides the accounts with the sysop right. Nothing here opens a socket;
// web_console_faults() says what the host refuses to start with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bbshost {

struct WebConsoleConfig {
    bool enabled = false;                 // [web_console] present and not enabled = false
    std::string address = "127.0.0.1";    // where it listens; loopback unless said otherwise
    uint16_t port = 8081;                 // 0: a free port (tests)
    std::string tls_certificate;          // PEM file of the certificate chain; empty: no TLS
    std::string tls_key;                  // PEM file of its private key
    bool allow_plain = false;             // a non-loopback address without TLS, on purpose
    std::vector<std::string> sysops;      // user ids that may log in besides the sysop accounts
    int line = 0;                         // where bbshost.toml gives the table (0: not from a file)

    bool tls() const { return !tls_certificate.empty(); }
};

// True for an address of 127.0.0.0/8, ::1 or "localhost".
bool loopback_address(const std::string &address);

// What is wrong with CONFIG, one message each (empty when it can be used):
// a certificate without its key or a key without its certificate, and a
// console on an address that is not loopback without TLS unless allow_plain
// is set.
std::vector<std::string> web_console_faults(const WebConsoleConfig &config);

}  // namespace bbshost
