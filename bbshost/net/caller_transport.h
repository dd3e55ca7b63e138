// caller_transport.h - what a caller's bytes travel over: telnet on a bare
// socket (connection.h) or another protocol of a listener kind of its own.
// The caller (caller.h) talks to a transport only through CallerTransport and
// hears from it only through ConnectionEvents, so the login, the menu, the
// module and the forms are the same whichever way a caller came in.
//
// A transport may authenticate the caller itself (a protocol that carries a
// user name and a password or key): it then reports the credentials it got
// (connection_password, connection_key) and hears the answer through
// login_answer; once the caller is in, connection_terminal says what the
// terminal is. A transport without a login of its own never calls those.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bbshost {

class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;
    virtual void connection_data(std::string_view bytes) = 0;   // typed by the caller, protocol taken off
    virtual void connection_command(unsigned char command) = 0; // a telnet command (AYT, EC, EL, ...)
    virtual void connection_window(int columns, int rows) = 0;
    // The caller sent what the host cannot go on with (a subnegotiation
    // past the cap, say): REASON says what. The connection stays open for
    // writing, so the caller can be told; nothing more is read from it.
    virtual void connection_refused_input(const std::string &reason) = 0;
    // The caller hung up, the socket failed, or the output queue overflowed
    // (a caller who does not read). REASON says which; the connection is
    // closed already. Not called again.
    virtual void connection_lost(const std::string &reason) = 0;
    // The connection is closed (after close_after_output or abort).
    virtual void connection_closed() = 0;

    // ---- transports that authenticate (see above) -----------------------
    // USER asks to log in with PASSWORD; the answer goes to login_answer.
    virtual void connection_password(const std::string &user, std::string password) = 0;
    // True when KEY (an OpenSSH public key line without comment: "TYPE
    // BASE64") is one of USER's stored keys.
    virtual bool connection_key_known(const std::string &user, const std::string &key) = 0;
    // USER proved to hold a stored key; the answer goes to login_answer.
    virtual void connection_key(const std::string &user) = 0;
    // The caller is in and has a terminal: TERM as its program names it,
    // and its window.
    virtual void connection_terminal(const std::string &term, int columns, int rows) = 0;
};

struct ConnectionLimits {
    std::size_t max_output_queue = 262144;
    std::size_t max_subnegotiation = 512;
    int linger_ms = 2000;
};

class CallerTransport {
public:
    virtual ~CallerTransport() = default;
    // Starts reading (and the protocol's opening).
    virtual void start() = 0;
    // Queues TEXT with network line ends (LF as CR LF), or BYTES as they
    // are. Nothing happens once closing.
    virtual void send_text(std::string_view text) = 0;
    virtual void send_bytes(std::string_view bytes) = 0;
    // Sends what is queued and then closes; abort closes now.
    virtual void close_after_output() = 0;
    virtual void abort() = 0;
    // True when the host should echo what the caller types.
    virtual bool echo() const = 0;
    // The window as the caller's program reported it; 0 when unknown.
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    // True when the transport authenticates the caller (see above).
    virtual bool authenticates() const { return false; }
    // The answer to the last connection_password or connection_key: the
    // caller is in, or refused (it may try again, until the caller closes).
    virtual void login_answer(bool accepted) { (void)accepted; }
};

// Makes a caller's transport reporting to EVENTS (the caller itself): for a
// line that came in another way than a socket of its own, such as a
// WebSocket a listener front seats (listener_front.h).
using CallerTransportMaker = std::function<std::unique_ptr<CallerTransport>(ConnectionEvents &events)>;

// A listener kind besides telnet: makes the transport of each caller its
// listeners accept. Registered by name (register_transport_kind), so that the
// network front end needs no knowledge of the protocol.
class TransportKind {
public:
    virtual ~TransportKind() = default;
    // A transport for the accepted, non-blocking socket FD (taken).
    virtual std::unique_ptr<CallerTransport> make(int fd, ConnectionLimits limits, ConnectionEvents &events) = 0;
    // Said in the console log's line for the listener ("ssh, host key ...").
    virtual std::string description() const = 0;
};

struct ListenerConfig;
class EventLoop;
class RealTimers;

// What a kind is made with: the listener's configuration, the host's data
// folder, and the loop and timers its transports run on.
struct TransportSetting {
    const ListenerConfig &listener;
    const std::string &data_folder;
    EventLoop &loop;
    RealTimers &timers;
};

using TransportKindMaker = std::function<std::unique_ptr<TransportKind>(const TransportSetting &setting)>;

// Registers the kind NAME (`kind = "NAME"` of a [[listener]]); returns true
// so that a library may register at static initialisation.
bool register_transport_kind(const std::string &name, TransportKindMaker maker);
// The maker of NAME, or null when none is registered.
const TransportKindMaker *transport_kind(const std::string &name);

}  // namespace bbshost
