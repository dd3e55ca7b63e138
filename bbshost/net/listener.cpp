// listener.cpp - socket, bind, listen and accept.
#include "bbshost/net/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

namespace bbshost {

namespace {

constexpr int kSendBuffer = 64 * 1024;

std::string address_text(const sockaddr_storage &addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return text[0] ? text : "unknown";
}

// The kernel's cap on a listen queue: a larger backlog is cut to it, so
// asking for this much is asking for the most the system allows.
int system_backlog() {
    int most = SOMAXCONN;
    std::ifstream in("/proc/sys/net/core/somaxconn");
    if (int value = 0; in >> value && value > most) most = value;
    return most;
}

int soft_limit_of(const rlimit &limit) {
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT_MAX) ? INT_MAX
                                                                               : static_cast<int>(limit.rlim_cur);
}

}  // namespace

int descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return soft_limit_of(limit);
}

int raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return soft_limit_of(limit);
}

void close_refused(int fd, std::string_view message) {
    if (!message.empty()) {
        // One try, never waiting: the socket's empty send buffer takes a
        // line, and a caller who cannot take it misses nothing else.
        [[maybe_unused]] const ssize_t sent =
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // No linger on the descriptor: close() returns at once and the kernel
    // sends what is queued and the FIN on its own.
    ::close(fd);
}

Listener::Listener(const std::string &address, uint16_t port) : address_(address), backlog_(system_backlog()) {
    const std::string where = fmt::format("listener {}:{}", address, port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw NetError(fmt::format("{}: cannot use the address: {}", where, gai_strerror(rc)));
    int last_errno = 0;
    for (addrinfo *ai = found; ai && fd_ < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, backlog_) != 0) {
            last_errno = errno;
            ::close(fd);
            continue;
        }
        fd_ = fd;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) throw NetError(fmt::format("{}: cannot listen: {}", where, std::strerror(last_errno)));

    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&bound), &length);
    if (bound.ss_family == AF_INET)
        port_ = ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    else if (bound.ss_family == AF_INET6)
        port_ = ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

Listener::Listener(Listener &&other) noexcept
    : fd_(other.fd_), port_(other.port_), address_(std::move(other.address_)), backlog_(other.backlog_),
      error_(other.error_) {
    other.fd_ = -1;
}

std::optional<Accepted> Listener::accept_one() {
    error_ = 0;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = -1;
    for (;;) {
        length = sizeof peer;
        fd = ::accept4(fd_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) break;
        // A caller who hung up while queued, or a signal: try the next one.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) error_ = errno;
        return std::nullopt;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A fixed send buffer: left to itself the kernel grows it to megabytes
    // for a caller who does not read, past the host's own output cap.
    const int send_buffer = kSendBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
    return Accepted{fd, address_text(peer)};
}

}  // namespace bbshost
