// stream_socket.h - a connected, non-blocking socket as a byte stream: the
// plain socket itself, or TLS over it (tls_socket.h). HTTP connections and
// what they hand their socket to after an upgrade (a WebSocket) read and
// write through this, and never see which of the two it is.
//
// Reads and writes never block and never raise SIGPIPE. A read or write
// that cannot go on now answers would_block; the owner then waits for
// interest() on the descriptor (TLS may need the socket writable to go on
// reading, or readable to go on writing, while it negotiates) and tries
// again. buffered() says that bytes have been read from the kernel but not
// yet taken (decrypted TLS records): the kernel will not report those as
// readable, so the owner must read again without waiting.
//
// The descriptor is closed when the object is destroyed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bbshost {

class StreamSocket {
public:
    enum class Io {
        ok,           // BYTES bytes read or written (never 0)
        would_block,  // nothing now: wait for interest()
        closed,       // the peer ended the stream (read only)
        failed,       // the stream is broken: ERROR says how
    };
    struct Result {
        Io io = Io::ok;
        std::size_t bytes = 0;
        std::string error;
    };

    // Takes FD (connected, non-blocking).
    explicit StreamSocket(int fd) : fd_(fd) {}
    virtual ~StreamSocket();
    StreamSocket(const StreamSocket &) = delete;
    StreamSocket &operator=(const StreamSocket &) = delete;

    int fd() const { return fd_; }
    // Reads at most SIZE bytes into BUFFER.
    virtual Result read(char *buffer, std::size_t size);
    // Writes as much of BYTES as goes now.
    virtual Result write(std::string_view bytes);
    // Ends the write side once everything written is out (TLS: close_notify
    // first). Nothing may be written after it.
    virtual void shutdown_write();
    // The event loop interest (EventLoop::readable, writable) the stream
    // needs to go on with the read or write that last answered would_block:
    // readable for a read, writable for a write, unless TLS said otherwise.
    virtual unsigned read_interest() const;
    virtual unsigned write_interest() const;
    // Bytes read from the kernel and not yet taken (see above).
    virtual bool buffered() const { return false; }
    // True for TLS.
    virtual bool secure() const { return false; }

protected:
    int fd_;
};

}  // namespace bbshost
