// stream_socket.cpp - the plain socket stream.
#include "bbshost/http/stream_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bbshost/loop/event_loop.h"

namespace bbshost {

StreamSocket::~StreamSocket() {
    if (fd_ >= 0) ::close(fd_);
}

StreamSocket::Result StreamSocket::read(char *buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
        if (n > 0) return {Io::ok, static_cast<std::size_t>(n), {}};
        if (n == 0) return {Io::closed, 0, {}};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::would_block, 0, {}};
        // A reset is how a dropped line usually ends: the peer is gone.
        if (errno == ECONNRESET) return {Io::closed, 0, {}};
        return {Io::failed, 0, std::strerror(errno)};
    }
}

StreamSocket::Result StreamSocket::write(std::string_view bytes) {
    for (;;) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) return {Io::ok, static_cast<std::size_t>(n), {}};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {Io::would_block, 0, {}};
        return {Io::failed, 0, n < 0 ? std::strerror(errno) : "nothing written"};
    }
}

void StreamSocket::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

unsigned StreamSocket::read_interest() const { return EventLoop::readable; }

unsigned StreamSocket::write_interest() const { return EventLoop::writable; }

}  // namespace bbshost
