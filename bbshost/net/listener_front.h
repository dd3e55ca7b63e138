// listener_front.h - a listener kind other than telnet (a browser terminal,
// say): what takes that listener's accepted sockets, speaks its protocol
// until a caller is there, and then seats the caller through
// NetServer::seat_caller on a line of its own (caller_link.h).
//
// The network server does the checks every kind shares before a socket
// reaches the front (the descriptor reserve, the per-address cap, the
// held address) and counts the socket against its address from then on;
// the front tells it when a socket ends without becoming a caller
// (NetServer::front_connection_ended), or hands the count on to the caller
// it seats.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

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
};

// Makes the front of listener INDEX (CONFIG) of SERVER. Throws NetError
// naming what it cannot use (a certificate, say).
using ListenerFrontMaker =
    std::function<std::unique_ptr<ListenerFront>(NetServer &server, std::size_t index, const ListenerConfig &config)>;

}  // namespace bbshost
