// http_connection.h - one HTTP/1.1 client on the event loop: its requests
// read and parsed (http_request.h), each handed to the owner's handler, and
// the handler's answer written back; or, after an upgrade, the socket
// handed over to what speaks the new protocol (a WebSocket).
//
//   HttpConnection connection(loop, timers, std::move(socket), "127.0.0.1", limits,
//       [](HttpConnection &c, HttpRequest request) { c.respond(error_response(404)); },
//       [&](HttpConnection &c, const std::string &reason) { /* destroy c */ });
//   connection.start();
//
// One request at a time: while the handler's answer is outstanding nothing
// more is read (a pipelined request waits in the kernel and in what was read
// already, and is parsed once the answer is out). The handler may answer at
// once, inside its call, or later from any loop callback (after a password
// check, say); it answers each request exactly once with one of
//   respond(response)     a whole response; the connection stays open for
//                         the next request (keep-alive) unless the request
//                         or the response says close, or max_requests have
//                         been served
//   start_stream(head)    the headers, then stream() bodies as they come,
//                         until end_stream() or the client goes (server-sent
//                         events); the body ends with the connection
//   upgrade(response)     the 101 response and the socket handed over
//   close()               no answer at all; the connection is dropped
//
// Limits: each request must arrive whole within request_timeout_ms of the
// connection's start or of the previous answer (a client that sends a byte
// now and then holds a connection no longer than that); a partly read
// request then gets 408, an idle keep-alive connection is closed without a
// word. A request the parser refuses gets its short error status and the
// connection is closed. Output waits in a queue; an answer is always taken
// whole, but what is added while output still waits (the next part of a
// stream, the next answer) may not take the queue past max_output_queue:
// a client that does not read is dropped then. Reading takes one
// chunk of 4096 bytes per turn of the loop, as for telnet callers.
//
// The finished handler runs once, from the loop (never inside a call of
// this object), when the connection is closed (after its last answer, on
// its time limit, when the client hung up or the socket failed) or handed
// over; REASON says which. The owner destroys the object then (or later);
// destroying it earlier closes the socket and the finished handler never
// runs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bbshost/http/http_request.h"
#include "bbshost/http/http_response.h"
#include "bbshost/http/stream_socket.h"
#include "bbshost/net/output_queue.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/net/real_timers.h"

namespace bbshost {

struct HttpConnectionLimits {
    HttpLimits request;                     // bounds of one request (http_request.h)
    std::size_t max_output_queue = 262144;  // bytes written but not yet taken by the client
    int request_timeout_ms = 10000;         // a whole request, from the last answer
    int max_requests = 100;                 // answered on one connection, then it closes
    int linger_ms = 2000;                   // reading and dropping after the last answer
};

class HttpConnection {
public:
    using RequestHandler = std::function<void(HttpConnection &, HttpRequest)>;
    using FinishedHandler = std::function<void(HttpConnection &, const std::string &reason)>;

    // What an upgrade hands over: the socket, what the client sent after the
    // upgrade request (already the new protocol's), and what is still to be
    // written before anything else (the rest of the 101 response).
    struct Handover {
        std::unique_ptr<StreamSocket> socket;
        std::string input;
        std::string output;
    };

    // Takes SOCKET; PEER is the client's address, for the owner's log.
    // LOOP and TIMERS must outlive this.
    HttpConnection(EventLoop &loop, RealTimers &timers, std::unique_ptr<StreamSocket> socket, std::string peer,
                   HttpConnectionLimits limits, RequestHandler on_request, FinishedHandler on_finished);
    ~HttpConnection();
    HttpConnection(const HttpConnection &) = delete;
    HttpConnection &operator=(const HttpConnection &) = delete;

    // Starts reading (and, for TLS, the handshake) and the request timer.
    void start();

    const std::string &peer() const { return peer_; }
    bool secure() const { return socket_ && socket_->secure(); }
    // True while a request waits for the handler's answer.
    bool awaiting_answer() const { return state_ == State::answering; }
    // True while a streamed response is going out.
    bool streaming() const { return state_ == State::streaming; }
    // True once the connection is closing, closed or handed over.
    bool finished() const { return state_ == State::closing || state_ == State::done; }
    std::size_t queued() const { return out_.size(); }
    int requests_answered() const { return answered_; }

    // ---- answers (only while awaiting_answer) -----------------------------
    void respond(const HttpResponse &response);
    // The headers of a body that follows bit by bit until end_stream().
    void start_stream(const HttpResponse &head);
    // More of the streamed body. False when the stream is over (the client
    // went, or the output queue overflowed): stop sending.
    bool stream(std::string_view bytes);
    // Ends the streamed body and closes the connection after it.
    void end_stream();
    // Sends SWITCHING (status 101, with the new protocol's headers) and
    // hands the socket over; this object is finished then.
    Handover upgrade(const HttpResponse &switching);
    // Drops the connection at once (anything queued is lost).
    void close();

private:
    enum class State {
        reading,    // waiting for (the rest of) a request
        answering,  // the handler has the request
        streaming,  // a streamed body is going out
        closing,    // the last answer goes out, then the write side is shut
        done,       // closed or handed over
    };

    void on_ready(unsigned events);
    void read_chunk();
    void parse_input();
    void write_queue();
    void queue(std::string_view bytes);
    void queue(std::string &&bytes);
    void update_interest();
    void arm_request_timer();
    void request_timed_out();
    void after_answer(bool close);
    void close_after_output();
    // Closes the socket now and reports REASON.
    void shut(const std::string &reason);
    void finish(const std::string &reason);
    void schedule_parse();

    EventLoop &loop_;
    RealTimers &timers_;
    std::unique_ptr<StreamSocket> socket_;
    std::string peer_;
    HttpConnectionLimits limits_;
    RequestHandler on_request_;
    FinishedHandler on_finished_;
    RequestParser parser_;
    State state_ = State::reading;
    bool watching_ = false;
    bool write_shut_ = false;
    bool head_only_ = false;     // the request being answered is HEAD
    bool client_close_ = false;  // the request being answered asked to close
    int answered_ = 0;
    std::string in_;             // read and not yet parsed
    OutputQueue out_;
    RealTimers::Id request_timer_ = 0;
    RealTimers::Id linger_timer_ = 0;
    std::shared_ptr<bool> alive_;  // posted calls run only while this object lives
};

}  // namespace bbshost
