// http_connection.cpp - reading requests, writing answers, and handing the
// socket over after an upgrade.
#include "bbshost/http/http_connection.h"

#include <fmt/format.h>

namespace bbshost {

namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kMostWritten = 256 * 1024;  // bytes written in one turn of the loop

}  // namespace

HttpConnection::HttpConnection(EventLoop &loop, RealTimers &timers, std::unique_ptr<StreamSocket> socket,
                               std::string peer, HttpConnectionLimits limits, RequestHandler on_request,
                               FinishedHandler on_finished)
    : loop_(loop),
      timers_(timers),
      socket_(std::move(socket)),
      peer_(std::move(peer)),
      limits_(limits),
      on_request_(std::move(on_request)),
      on_finished_(std::move(on_finished)),
      parser_(limits.request),
      alive_(std::make_shared<bool>(true)) {}

HttpConnection::~HttpConnection() {
    timers_.cancel(request_timer_);
    timers_.cancel(linger_timer_);
    if (watching_ && socket_) loop_.unwatch(socket_->fd());
}

void HttpConnection::start() {
    loop_.watch(socket_->fd(), socket_->read_interest(), [this](int, unsigned events) { on_ready(events); });
    watching_ = true;
    arm_request_timer();
}

void HttpConnection::arm_request_timer() {
    timers_.cancel(request_timer_);
    request_timer_ = timers_.add(limits_.request_timeout_ms, [this] {
        request_timer_ = 0;
        request_timed_out();
    });
}

void HttpConnection::request_timed_out() {
    if (state_ != State::reading) return;
    if (parser_.idle() && in_.empty()) {
        shut("idle");
        return;
    }
    client_close_ = true;
    head_only_ = false;
    state_ = State::answering;
    respond(error_response(408));
}

void HttpConnection::on_ready(unsigned events) {
    if (state_ == State::done) return;
    if (events & EventLoop::writable) write_queue();
    if (state_ == State::done) return;
    if (events & (EventLoop::readable | EventLoop::failed)) read_chunk();
    // TLS may have to write while reading (or read while writing): whatever
    // the event was, the queue gets a try when it waits.
    if (state_ != State::done && queued() > 0 && (events & EventLoop::readable)) write_queue();
}

void HttpConnection::read_chunk() {
    // While the handler has a request, nothing is read: the next request
    // waits (in the kernel) until this one is answered.
    if (state_ == State::answering) {
        // Nothing is asked for but the kernel reports a hang-up or an error
        // anyway (and keeps doing so): the client cannot get the answer.
        shut("hung up before the answer");
        return;
    }
    char buffer[kChunk];
    const StreamSocket::Result result = socket_->read(buffer, sizeof buffer);
    switch (result.io) {
    case StreamSocket::Io::would_block:
        update_interest();
        return;
    case StreamSocket::Io::closed:
        shut(state_ == State::closing                ? "closed"
             : state_ == State::streaming            ? "hung up"
             : in_.empty() && parser_.idle()         ? "hung up"
                                                     : "hung up inside a request");
        return;
    case StreamSocket::Io::failed:
        shut(fmt::format("read failed: {}", result.error));
        return;
    case StreamSocket::Io::ok:
        break;
    }
    if (socket_->buffered()) schedule_parse();
    // Past the last answer, or beside a stream, what the client sends is
    // dropped.
    if (state_ == State::closing || state_ == State::streaming) {
        update_interest();
        return;
    }
    in_.append(buffer, result.bytes);
    parse_input();
    if (state_ != State::done) update_interest();
}

void HttpConnection::schedule_parse() {
    // Bytes the TLS layer holds are not reported by the kernel: read them
    // on the next turn, as if the socket were readable again.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (alive.expired() || state_ == State::done) return;
        if (state_ == State::reading && !in_.empty()) parse_input();
        if (state_ != State::done && state_ != State::answering && socket_->buffered()) read_chunk();
    });
}

void HttpConnection::parse_input() {
    if (state_ != State::reading || in_.empty()) return;
    std::size_t consumed = 0;
    const RequestParser::Status status = parser_.feed(in_, consumed);
    if (status == RequestParser::Status::incomplete) {
        in_.clear();
        return;
    }
    if (status == RequestParser::Status::failed) {
        in_.clear();
        client_close_ = true;
        head_only_ = false;
        state_ = State::answering;
        respond(error_response(parser_.error_status()));
        return;
    }
    in_.erase(0, consumed);
    timers_.cancel(request_timer_);
    request_timer_ = 0;
    HttpRequest request = parser_.take();
    head_only_ = request.method == "HEAD";
    client_close_ = !request.keep_alive();
    state_ = State::answering;
    update_interest();
    on_request_(*this, std::move(request));
}

void HttpConnection::queue(std::string_view bytes) {
    if (state_ == State::done || write_shut_) return;
    // One answer is always taken whole; what comes while output still
    // waits (a stream's next part, the next answer) counts against the cap.
    if (queued() > 0 && queued() + bytes.size() > limits_.max_output_queue) {
        shut("output queue full: the client is not reading");
        return;
    }
    out_.append(bytes);
    write_queue();
}

void HttpConnection::queue(std::string &&bytes) {
    // Into an empty queue a whole answer is moved, not copied.
    if (state_ == State::done || write_shut_ || !out_.empty()) return queue(std::string_view(bytes));
    out_ = OutputQueue(std::move(bytes));
    write_queue();
}

void HttpConnection::write_queue() {
    // At most kMostWritten bytes a turn of the loop, in writes of at most
    // that much: a large answer (or its encryption under TLS) goes out over
    // several turns, as the socket reports itself writable again, and never
    // holds the loop for long.
    std::size_t written = 0;
    while (state_ != State::done && !out_.empty() && written < kMostWritten) {
        const StreamSocket::Result result = socket_->write(out_.unsent().substr(0, kMostWritten));
        if (result.io == StreamSocket::Io::ok) {
            out_.sent(result.bytes);
            written += result.bytes;
            continue;
        }
        if (result.io == StreamSocket::Io::would_block) break;
        shut(fmt::format("write failed: {}", result.error.empty() ? "connection closed" : result.error));
        return;
    }
    if (state_ == State::done) return;
    if (out_.empty() && state_ == State::closing && !write_shut_) {
        socket_->shutdown_write();
        write_shut_ = true;
    }
    update_interest();
}

void HttpConnection::update_interest() {
    if (!watching_ || state_ == State::done) return;
    unsigned interest = 0;
    if (state_ != State::answering) interest |= socket_->read_interest();
    if (queued() > 0) interest |= socket_->write_interest();
    loop_.set_interest(socket_->fd(), interest);
}

void HttpConnection::respond(const HttpResponse &response) {
    if (state_ != State::answering) return;
    ++answered_;
    const bool close = client_close_ || answered_ >= limits_.max_requests ||
                       (response.header("Connection") && *response.header("Connection") == "close");
    queue(serialize_response(response, close, head_only_));
    after_answer(close);
}

void HttpConnection::after_answer(bool close) {
    if (state_ == State::done) return;
    if (close) {
        close_after_output();
        return;
    }
    parser_.reset();
    state_ = State::reading;
    arm_request_timer();
    update_interest();
    // A request that came in the same read as the last one is parsed from
    // the loop, not inside the handler's answer.
    if (!in_.empty()) {
        std::weak_ptr<bool> alive = alive_;
        loop_.post([this, alive] {
            if (!alive.expired()) parse_input();
        });
    }
}

void HttpConnection::close_after_output() {
    state_ = State::closing;
    timers_.cancel(request_timer_);
    request_timer_ = 0;
    in_.clear();
    write_queue();
    if (state_ != State::closing) return;
    linger_timer_ = timers_.add(limits_.linger_ms, [this] {
        linger_timer_ = 0;
        if (state_ == State::done) return;
        shut("closed");
    });
}

void HttpConnection::start_stream(const HttpResponse &head) {
    if (state_ != State::answering) return;
    ++answered_;
    state_ = State::streaming;
    queue(serialize_response(head, true, head_only_, true));
    if (state_ == State::streaming && head_only_) end_stream();
}

bool HttpConnection::stream(std::string_view bytes) {
    if (state_ != State::streaming) return false;
    queue(bytes);
    return state_ == State::streaming;
}

void HttpConnection::end_stream() {
    if (state_ != State::streaming) return;
    close_after_output();
}

HttpConnection::Handover HttpConnection::upgrade(const HttpResponse &switching) {
    Handover handover;
    if (state_ != State::answering) return handover;
    ++answered_;
    std::string head = serialize_response(switching, false);
    handover.output = out_.take() + head;
    handover.input = std::move(in_);
    in_.clear();
    timers_.cancel(request_timer_);
    request_timer_ = 0;
    if (watching_) loop_.unwatch(socket_->fd());
    watching_ = false;
    handover.socket = std::move(socket_);
    state_ = State::done;
    finish("upgraded");
    return handover;
}

void HttpConnection::close() { shut(state_ == State::closing ? "closed" : "dropped by the host"); }

void HttpConnection::shut(const std::string &reason) {
    if (state_ == State::done) return;
    timers_.cancel(request_timer_);
    timers_.cancel(linger_timer_);
    request_timer_ = linger_timer_ = 0;
    if (watching_) loop_.unwatch(socket_->fd());
    watching_ = false;
    socket_.reset();
    state_ = State::done;
    finish(reason);
}

void HttpConnection::finish(const std::string &reason) {
    // Once: the first reason given is the one reported.
    if (!on_finished_) return;
    FinishedHandler handler = std::move(on_finished_);
    on_finished_ = nullptr;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive, handler = std::move(handler), reason] {
        if (!alive.expired()) handler(*this, reason);
    });
}

}  // namespace bbshost
