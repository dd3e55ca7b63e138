// connection.h - one caller's socket on the event loop: reading in bounded
// chunks, telnet on top (telnet_endpoint.h), and the output queue.
//
// Reading takes at most one chunk of 4096 bytes per turn of the loop, so a
// caller who sends without pause gets no more of the host's time than anyone
// else. Output is written at once as far as the socket takes it; the rest
// waits in a queue for the socket to become writable. A queue that grows past
// its cap (a caller who stopped reading) ends the connection.
//
// Writing never raises SIGPIPE (MSG_NOSIGNAL); a reset or a broken pipe while
// writing or reading is reported as the connection lost.
//
// Life: open (reading and writing) -> closing (close_after_output: no more
// reading for the caller, the queue is sent, the write side shut, and what
// the caller still sends is read and dropped until it hangs up or the linger
// time is over) -> closed. abort() goes to closed at once. The fd is closed
// when the object is destroyed or closed, whichever comes first.
//
// Reports go to ConnectionEvents, called from this object's own fd callbacks
// and timers, except connection_lost for a failed write, which may come from
// inside send_text / send_bytes: its handler must not destroy the connection
// there and then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbshost/loop/event_loop.h"
#include "bbshost/net/caller_transport.h"
#include "bbshost/net/output_queue.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/net/telnet_endpoint.h"

namespace bbshost {

class Connection : public CallerTransport, private TelnetHandler {
public:
    // Takes FD (a connected, non-blocking socket). LOOP and TIMERS must
    // outlive this.
    Connection(EventLoop &loop, RealTimers &timers, int fd, ConnectionLimits limits, ConnectionEvents &events);
    ~Connection() override;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Starts reading and sends the telnet opening.
    void start() override;

    // Queues TEXT with network line ends (telnet_endpoint.h send_text), or
    // BYTES as they are; both double IAC. Nothing happens once closing.
    void send_text(std::string_view text) override;
    void send_bytes(std::string_view bytes) override;

    // Sends what is queued and then closes (see above).
    void close_after_output() override;
    // Closes now; queued output is dropped.
    void abort() override;

    bool open() const { return state_ == State::open; }
    bool closed() const { return state_ == State::closed; }
    // True when the host should echo what the caller types.
    bool echo() const override { return telnet_.echo_agreed(); }
    int columns() const override { return telnet_.columns(); }
    int rows() const override { return telnet_.rows(); }
    std::size_t queued() const { return out_.size(); }
    const TelnetEndpoint &telnet() const { return telnet_; }

private:
    enum class State { open, closing, closed };

    void telnet_data(std::string_view bytes) override;
    void telnet_send(std::string_view bytes) override;
    void telnet_command(unsigned char command) override;
    void telnet_window(int columns, int rows) override;

    void on_ready(unsigned events);
    void read_chunk();
    void write_queue();
    void update_interest();
    void lose(const std::string &reason);
    void finish_closing();

    EventLoop &loop_;
    RealTimers &timers_;
    int fd_;
    ConnectionLimits limits_;
    ConnectionEvents &events_;
    TelnetEndpoint telnet_;
    State state_ = State::open;
    bool lost_ = false;
    bool write_shut_ = false;
    OutputQueue out_;
    RealTimers::Id linger_timer_ = 0;
};

}  // namespace bbshost
