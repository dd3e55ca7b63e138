// websocket_link.h - a browser caller's line: a WebSocket (after the HTTP
// upgrade, http_connection.h) that carries what the caller types one way
// and the host's screen the other, on the event loop, as a telnet
// connection does (caller_transport.h). The caller's dialogue is the same.
//
// The page's side (page/terminal.js):
//   text message                 what the caller typed (xterm.js's data, UTF-8)
//   binary message 01 CC CC RR RR
//                                the terminal's size: columns and rows, each a
//                                16-bit big-endian number (1 .. 1000)
//   any other binary message     bytes typed, as they are
// The host's side: binary messages of the screen's bytes, line ends as
// CR LF. The host echoes (the page never does), and the terminal answers
// the host's cursor query itself, so a browser caller has ANSI.
//
// Reading takes one chunk of 4096 bytes per turn of the loop; a message
// past max_message, a frame the protocol forbids, or output past
// max_output_queue (a browser that stopped reading) ends the line. Life and
// reports as for a telnet connection: open -> closing (close_after_output:
// the queue and a close frame go out, then the write side is shut and what
// still comes is dropped until the browser hangs up or the linger time is
// over) -> closed; connection_lost may come from inside send_text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "bbshost/http/http_connection.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/net/caller_transport.h"
#include "bbshost/net/output_queue.h"
#include "bbshost/net/connection.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/web/websocket_session.h"

namespace bbshost {

struct WebSocketLimits {
    std::size_t max_output_queue = 262144;
    std::size_t max_message = 16384;
    int linger_ms = 2000;
};

// The window size a binary message MESSAGE gives, or false when it is not
// one (then it is typed bytes).
bool read_window_message(std::string_view message, int &columns, int &rows);

class WebSocketLink : public CallerTransport {
public:
    // Takes HANDOVER (the socket after its 101 response, what the browser
    // sent after the upgrade, what is still to be written). LOOP and
    // TIMERS must outlive this.
    WebSocketLink(EventLoop &loop, RealTimers &timers, HttpConnection::Handover handover, WebSocketLimits limits,
                  ConnectionEvents &events);
    ~WebSocketLink() override;

    void start() override;
    void send_text(std::string_view text) override;
    void send_bytes(std::string_view bytes) override;
    void close_after_output() override;
    void abort() override;
    bool echo() const override { return true; }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }

    bool open() const { return state_ == State::open; }
    bool closed() const { return state_ == State::closed; }
    std::size_t queued() const { return out_.size(); }

private:
    enum class State { open, closing, closed };

    void on_ready(unsigned events);
    void read_chunk();
    void take_input(std::string_view bytes);
    void move_output();
    void write_queue();
    void update_interest();
    void lose(const std::string &reason);
    void finish_closing();
    void schedule_read();

    EventLoop &loop_;
    RealTimers &timers_;
    std::unique_ptr<StreamSocket> socket_;
    std::string pending_input_;  // what came with the upgrade, read at start
    WebSocketLimits limits_;
    ConnectionEvents &events_;
    WebSocketSession session_;
    State state_ = State::open;
    bool started_ = false;
    bool lost_ = false;
    bool write_shut_ = false;
    bool client_closed_ = false;  // the session's reading is over
    uint16_t close_code_ = 0;     // the code it ended with
    int columns_ = 0;
    int rows_ = 0;
    OutputQueue out_;
    RealTimers::Id linger_timer_ = 0;
    std::shared_ptr<bool> alive_;
};

}  // namespace bbshost
