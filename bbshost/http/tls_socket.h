// tls_socket.h - TLS over a connected, non-blocking socket, server side
// (made by TlsContext::accept). The handshake runs inside the first reads
// and writes; a peer that never finishes it only ever gets would_block, so
// the owner's own time limit ends it.
//
// OpenSSL reads and writes the socket through a small BIO of our own that
// uses recv and send with MSG_NOSIGNAL, so a peer that hangs up never
// raises SIGPIPE, whatever the process does with that signal.
#pragma once

#include "bbshost/http/stream_socket.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace bbshost {

class TlsSocket : public StreamSocket {
public:
    // Takes FD; throws TlsError (FD closed) when OpenSSL cannot make the
    // session.
    TlsSocket(SSL_CTX *ctx, int fd);
    ~TlsSocket() override;

    Result read(char *buffer, std::size_t size) override;
    Result write(std::string_view bytes) override;
    void shutdown_write() override;
    unsigned read_interest() const override { return read_wants_; }
    unsigned write_interest() const override { return write_wants_; }
    bool buffered() const override;
    bool secure() const override { return true; }

private:
    // Maps an SSL_read / SSL_write failure to a result; WANTS is the
    // interest the operation waits for then.
    Result failure(int code, unsigned &wants);

    SSL *ssl_ = nullptr;
    unsigned read_wants_;
    unsigned write_wants_;
    bool broken_ = false;  // a fatal error: no shutdown alert may be sent
};

}  // namespace bbshost
