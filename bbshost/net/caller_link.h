// caller_link.h - what a caller's dialogue (caller.h) needs of the line the
// caller is on, whatever carries it: telnet on a socket (connection.h), a
// WebSocket from a browser (bbshost/web/websocket_link.h). The dialogue sees
// bytes, a window size and whether to echo; reports come back through
// ConnectionEvents (connection.h), under the same rules for every kind of
// line.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace bbshost {

class ConnectionEvents;

class CallerLink {
public:
    virtual ~CallerLink() = default;

    // Starts reading (and whatever opening the line has).
    virtual void start() = 0;
    // Queues TEXT with the line's own line ends, or BYTES as they are.
    // Nothing happens once closing.
    virtual void send_text(std::string_view text) = 0;
    virtual void send_bytes(std::string_view bytes) = 0;
    // Sends what is queued and then closes; connection_closed follows.
    virtual void close_after_output() = 0;
    // Closes now; queued output is dropped.
    virtual void abort() = 0;
    // True when the host should echo what the caller types.
    virtual bool echo() const = 0;
    // The caller's window, 0 until known.
    virtual int columns() const = 0;
    virtual int rows() const = 0;
};

// Makes a caller's link reporting to EVENTS (the caller itself).
using CallerLinkMaker = std::function<std::unique_ptr<CallerLink>(ConnectionEvents &events)>;

}  // namespace bbshost
