// tls_self_signed.h - a self-signed certificate and its key, for trying the
// host's TLS listeners before a real certificate is at hand. Browsers warn
// about such a certificate; it encrypts the line but proves nothing about
// the host.
#pragma once

#include <string>

namespace bbshost {

// Writes a new ECDSA P-256 key to KEY_FILE (PEM, mode 0600) and a
// certificate for it to CERTIFICATE_FILE (PEM, mode 0644), valid for DAYS
// days from now, naming HOST_NAME as its subject and subject alternative
// name (with "localhost", 127.0.0.1 and ::1 beside it). Neither file may
// exist yet. Throws TlsError naming the file and the reason when a file
// exists or cannot be written, or OpenSSL fails.
void write_self_signed(const std::string &certificate_file, const std::string &key_file,
                       const std::string &host_name, int days = 365);

}  // namespace bbshost
