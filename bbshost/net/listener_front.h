// listener_front.h - a listener kind other than telnet (a browser terminal,
// say): what takes that listener's accepted sockets, speaks its protocol
// until a caller is there, and then seats the caller through
// NetServer::seat_caller on a line of its own (caller_transport.h).
//
// The network server does the checks every kind shares before a socket
// reaches the front (the descriptor reserve, the held address), and those
// of a caller when the front seats one (a free line, the callers from one
// address: max_connections_per_address, which counts callers of every
// kind). What a front holds before a caller is there (a browser's page
// loads) it bounds itself.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bbshost {

class NetServer;
struct ListenerConfig;

class ListenerFront {
public:
    virtual ~ListenerFront() = default;
    // A socket accepted on the front's listener (FD, non-blocking, taken)
    // from ADDRESS.
    virtual void take(int fd, std::string address) = 0;
    // Host shutdown: every connection that is not a caller yet is closed.
    virtual void shut_down() = 0;
    // The bytes that tell a refused socket MESSAGE (one line of text) in the
    // front's protocol, sent as the socket is closed; "" for none.
    virtual std::string refusal(std::string_view message) const = 0;
};

// Makes the front of listener INDEX (CONFIG) of SERVER. Throws NetError
// naming what it cannot use (a certificate, say).
using ListenerFrontMaker =
    std::function<std::unique_ptr<ListenerFront>(NetServer &server, std::size_t index, const ListenerConfig &config)>;

}  // namespace bbshost
