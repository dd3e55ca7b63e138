// ssh_algorithms.h - the algorithms an SSH listener offers.
//
// By default only current ones: key exchange curve25519-sha256, the Ed25519
// host key, the ciphers chacha20-poly1305 and AES-GCM (MACs with
// encrypt-then-MAC for clients that pick a MAC). A listener's
// legacy_algorithms = true adds what older clients still need: ECDH on
// NIST P-256 and Diffie-Hellman group 14/16 key exchange, AES-CTR, and
// HMAC-SHA2 without encrypt-then-MAC. Nothing weaker (no CBC, no SHA-1 MAC,
// no DSA) is offered either way.
#pragma once

#include <string>

namespace bbshost {

struct SshAlgorithms {
    std::string key_exchange;
    std::string host_keys;
    std::string ciphers;
    std::string macs;
};

SshAlgorithms ssh_algorithms(bool legacy);

}  // namespace bbshost
