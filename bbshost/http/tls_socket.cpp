// tls_socket.cpp - an OpenSSL session over a non-blocking socket, through a
// BIO that never raises SIGPIPE.
#include "bbshost/http/tls_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "bbshost/http/tls_context.h"
#include "bbshost/loop/event_loop.h"

namespace bbshost {

namespace {

int socket_of(BIO *bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

int bio_write(BIO *bio, const char *data, int size) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::send(socket_of(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_write(bio);
        return -1;
    }
}

int bio_read(BIO *bio, char *data, int size) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::recv(socket_of(bio), data, static_cast<std::size_t>(size), MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
        return -1;
    }
}

long bio_ctrl(BIO *, int command, long, void *) {
    // OpenSSL asks a socket BIO to flush (nothing is held) and for little
    // else; every other control is "not supported".
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bio_create(BIO *bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD *socket_method() {
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "bbshost socket");
        if (m) {
            BIO_meth_set_write(m, bio_write);
            BIO_meth_set_read(m, bio_read);
            BIO_meth_set_ctrl(m, bio_ctrl);
            BIO_meth_set_create(m, bio_create);
        }
        return m;
    }();
    return method;
}

int clamp(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

TlsSocket::TlsSocket(SSL_CTX *ctx, int fd)
    : StreamSocket(fd), read_wants_(EventLoop::readable), write_wants_(EventLoop::writable) {
    ssl_ = SSL_new(ctx);
    BIO *bio = socket_method() ? BIO_new(socket_method()) : nullptr;
    if (!ssl_ || !bio) {
        if (bio) BIO_free(bio);
        if (ssl_) SSL_free(ssl_);
        ::close(fd_);
        fd_ = -1;
        throw TlsError("cannot make a TLS session: " + tls_errors());
    }
    BIO_set_data(bio, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_accept_state(ssl_);
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

TlsSocket::~TlsSocket() { SSL_free(ssl_); }

StreamSocket::Result TlsSocket::failure(int code, unsigned &wants) {
    const int error = SSL_get_error(ssl_, code);
    switch (error) {
    case SSL_ERROR_WANT_READ:
        wants = EventLoop::readable;
        return {Io::would_block, 0, {}};
    case SSL_ERROR_WANT_WRITE:
        wants = EventLoop::writable;
        return {Io::would_block, 0, {}};
    case SSL_ERROR_ZERO_RETURN:
        return {Io::closed, 0, {}};
    case SSL_ERROR_SYSCALL: {
        broken_ = true;
        const int saved = errno;
        ERR_clear_error();
        // The peer went without a close_notify (or reset the line): a
        // hang-up, as browsers often end a connection.
        if (saved == 0 || saved == ECONNRESET || saved == EPIPE) return {Io::closed, 0, {}};
        return {Io::failed, 0, std::strerror(saved)};
    }
    default: {
        broken_ = true;
        std::string reason = tls_errors();
        return {Io::failed, 0, reason.empty() ? "TLS error" : "TLS: " + reason};
    }
    }
}

StreamSocket::Result TlsSocket::read(char *buffer, std::size_t size) {
    if (broken_) return {Io::failed, 0, "TLS session broken"};
    std::size_t got = 0;
    ERR_clear_error();
    errno = 0;
    const int ok = SSL_read_ex(ssl_, buffer, static_cast<std::size_t>(clamp(size)), &got);
    if (ok == 1) {
        read_wants_ = EventLoop::readable;
        return {Io::ok, got, {}};
    }
    return failure(ok, read_wants_);
}

StreamSocket::Result TlsSocket::write(std::string_view bytes) {
    if (broken_) return {Io::failed, 0, "TLS session broken"};
    std::size_t put = 0;
    ERR_clear_error();
    errno = 0;
    const int ok = SSL_write_ex(ssl_, bytes.data(), static_cast<std::size_t>(clamp(bytes.size())), &put);
    if (ok == 1) {
        write_wants_ = EventLoop::writable;
        return {Io::ok, put, {}};
    }
    return failure(ok, write_wants_);
}

void TlsSocket::shutdown_write() {
    // One try at the close_notify: a peer that does not read it loses
    // nothing it has not been sent already.
    if (!broken_ && SSL_is_init_finished(ssl_)) {
        ERR_clear_error();
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_WR);
}

bool TlsSocket::buffered() const { return SSL_pending(ssl_) > 0; }

}  // namespace bbshost
