// tls_context.h - the server side of TLS (OpenSSL): a certificate chain and
// its private key read from files once, and a TLS stream for each accepted
// socket.
//
// TLS 1.2 and 1.3 only, OpenSSL's default cipher lists at its default
// security level, no renegotiation, no compression. The files are read when
// the context is made; a missing, unreadable or unmatched file throws
// TlsError naming the file and OpenSSL's reason.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "bbshost/http/stream_socket.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace bbshost {

class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// OpenSSL's error queue as one line ("" when empty), and the queue emptied.
std::string tls_errors();

class TlsContext {
public:
    // Reads CERTIFICATE_FILE (PEM, the server's certificate first, then any
    // intermediates) and KEY_FILE (PEM private key). Throws TlsError.
    TlsContext(const std::string &certificate_file, const std::string &key_file);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // A TLS stream over FD (connected, non-blocking; taken), server side: the
    // handshake runs inside its first reads and writes. Throws TlsError when
    // OpenSSL cannot make one (out of memory); FD is closed then.
    std::unique_ptr<StreamSocket> accept(int fd) const;

private:
    SSL_CTX *ctx_ = nullptr;
};

}  // namespace bbshost
