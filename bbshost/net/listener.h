// listener.h - a listening TCP socket for one configured address and port,
// non-blocking, and the accepted callers' sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bbshost {

class NetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An accepted caller: its socket (non-blocking, close-on-exec, TCP_NODELAY,
// a 64 KiB send buffer) and its address as text ("127.0.0.1", "::1").
struct Accepted {
    int fd = -1;
    std::string address;
};

// The process's soft limit on open file descriptors.
int descriptor_limit();
// Raises the soft limit on open file descriptors to the hard limit and
// returns the soft limit then (unchanged when raising failed).
int raise_descriptor_limit();

// Sends MESSAGE (bytes as they are) to the caller on FD if the socket takes
// it at once, and closes FD without waiting: the descriptor is free when this
// returns.
void close_refused(int fd, std::string_view message);

class Listener {
public:
    // Binds and listens on ADDRESS (numeric IPv4 or IPv6, or a host name that
    // resolves locally) and PORT (0: any free port), with the longest listen
    // queue the system allows (SOMAXCONN or net.core.somaxconn, the larger),
    // so a burst of callers waits in the kernel instead of being dropped.
    // Throws NetError naming ADDRESS:PORT and the reason when that fails.
    Listener(const std::string &address, uint16_t port);
    ~Listener();
    Listener(Listener &&other) noexcept;
    Listener &operator=(Listener &&) = delete;
    Listener(const Listener &) = delete;

    int fd() const { return fd_; }
    uint16_t port() const { return port_; }  // the port actually bound
    const std::string &address() const { return address_; }

    // The listen queue asked for.
    int backlog() const { return backlog_; }

    // The next caller waiting, or nothing when none waits. A caller who hung
    // up while queued is skipped. Sets error() when accepting failed for
    // another reason (out of file descriptors, say).
    std::optional<Accepted> accept_one();
    int error() const { return error_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string address_;
    int backlog_ = 0;
    int error_ = 0;
};

}  // namespace bbshost
