// ssh_algorithms.cpp - the algorithm lists of an SSH listener.
#include "bbshost/ssh/ssh_algorithms.h"

namespace bbshost {

SshAlgorithms ssh_algorithms(bool legacy) {
    SshAlgorithms a;
    a.key_exchange = "curve25519-sha256,curve25519-sha256@libssh.org";
    a.host_keys = "ssh-ed25519";
    a.ciphers = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com";
    a.macs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com";
    if (legacy) {
        a.key_exchange += ",ecdh-sha2-nistp256,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
        a.ciphers += ",aes256-ctr,aes192-ctr,aes128-ctr";
        a.macs += ",hmac-sha2-256,hmac-sha2-512";
    }
    return a;
}

}  // namespace bbshost
