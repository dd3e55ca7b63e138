// websocket_link.cpp - a WebSocket caller's reads and writes on the loop.
#include "bbshost/web/websocket_link.h"

#include <fmt/format.h>

#include "bbshost/net/telnet_endpoint.h"

namespace bbshost {

namespace {

constexpr std::size_t kChunk = 4096;
constexpr int kLargestWindow = 1000;

}  // namespace

bool read_window_message(std::string_view message, int &columns, int &rows) {
    if (message.size() != 5 || message[0] != '\x01') return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(message[i]); };
    const int c = byte(1) << 8 | byte(2);
    const int r = byte(3) << 8 | byte(4);
    if (c < 1 || r < 1 || c > kLargestWindow || r > kLargestWindow) return false;
    columns = c;
    rows = r;
    return true;
}

WebSocketLink::WebSocketLink(EventLoop &loop, RealTimers &timers, HttpConnection::Handover handover,
                             WebSocketLimits limits, ConnectionEvents &events)
    : loop_(loop),
      timers_(timers),
      socket_(std::move(handover.socket)),
      pending_input_(std::move(handover.input)),
      limits_(limits),
      events_(events),
      session_(limits.max_message,
               {
                   [this](std::string_view text) {
                       if (state_ == State::open) events_.connection_data(text);
                   },
                   [this](std::string_view bytes) {
                       if (state_ != State::open) return;
                       int columns = 0, rows = 0;
                       if (read_window_message(bytes, columns, rows)) {
                           columns_ = columns;
                           rows_ = rows;
                           events_.connection_window(columns, rows);
                       } else if (bytes.empty() || bytes[0] != '\x01') {
                           events_.connection_data(bytes);
                       }
                   },
                   [this](uint16_t code) {
                       client_closed_ = true;
                       close_code_ = code;
                   },
               }),
      out_(std::move(handover.output)),
      alive_(std::make_shared<bool>(true)) {}

WebSocketLink::~WebSocketLink() {
    timers_.cancel(linger_timer_);
    if (socket_ && started_) loop_.unwatch(socket_->fd());
}

void WebSocketLink::start() {
    if (started_ || !socket_) return;
    started_ = true;
    loop_.watch(socket_->fd(), socket_->read_interest(), [this](int, unsigned events) { on_ready(events); });
    write_queue();
    // What came with the upgrade is read from the loop, once the caller
    // that starts this line has set itself up.
    if (!pending_input_.empty()) {
        std::weak_ptr<bool> alive = alive_;
        loop_.post([this, alive] {
            if (alive.expired() || state_ == State::closed) return;
            const std::string input = std::move(pending_input_);
            pending_input_.clear();
            take_input(input);
        });
    }
    if (socket_ && socket_->buffered()) schedule_read();
}

void WebSocketLink::send_text(std::string_view text) {
    if (state_ != State::open) return;
    const std::string out = network_line_ends(text);
    if (out.empty()) return;
    session_.send_binary(out);
    move_output();
}

void WebSocketLink::send_bytes(std::string_view bytes) {
    if (state_ != State::open || bytes.empty()) return;
    session_.send_binary(bytes);
    move_output();
}

void WebSocketLink::move_output() {
    if (!session_.has_output() || state_ == State::closed) return;
    const std::string frames = session_.take_output();
    if (queued() + frames.size() > limits_.max_output_queue) {
        lose("output queue full: the caller is not reading");
        return;
    }
    out_.append(frames);
    write_queue();
}

void WebSocketLink::write_queue() {
    while (socket_ && state_ != State::closed && !out_.empty()) {
        const StreamSocket::Result result = socket_->write(out_.unsent());
        if (result.io == StreamSocket::Io::ok) {
            out_.sent(result.bytes);
            continue;
        }
        if (result.io == StreamSocket::Io::would_block) break;
        lose(fmt::format("write failed: {}", result.error.empty() ? "connection closed" : result.error));
        return;
    }
    if (state_ == State::closed) return;
    if (out_.empty() && state_ == State::closing && session_.close_sent() && !write_shut_) {
        socket_->shutdown_write();
        write_shut_ = true;
    }
    update_interest();
}

void WebSocketLink::update_interest() {
    if (!socket_ || !started_ || state_ == State::closed) return;
    unsigned interest = socket_->read_interest();
    if (queued() > 0) interest |= socket_->write_interest();
    loop_.set_interest(socket_->fd(), interest);
}

void WebSocketLink::on_ready(unsigned events) {
    if (state_ == State::closed) return;
    if (events & EventLoop::writable) write_queue();
    if (state_ == State::closed) return;
    if (events & (EventLoop::readable | EventLoop::failed)) read_chunk();
    if (state_ != State::closed && queued() > 0 && (events & EventLoop::readable)) write_queue();
}

void WebSocketLink::schedule_read() {
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (!alive.expired() && state_ != State::closed) read_chunk();
    });
}

void WebSocketLink::read_chunk() {
    char buffer[kChunk];
    const StreamSocket::Result result = socket_->read(buffer, sizeof buffer);
    switch (result.io) {
    case StreamSocket::Io::would_block:
        update_interest();
        return;
    case StreamSocket::Io::closed:
        if (state_ == State::closing) finish_closing();
        else lose("hung up");
        return;
    case StreamSocket::Io::failed:
        lose(fmt::format("read failed: {}", result.error));
        return;
    case StreamSocket::Io::ok:
        break;
    }
    if (socket_->buffered()) schedule_read();
    take_input(std::string_view(buffer, result.bytes));
}

void WebSocketLink::take_input(std::string_view bytes) {
    if (state_ == State::closed) return;
    // Closing: frames still come (the browser's close answer among them);
    // the session reads them so the handshake ends, and the messages in
    // them reach nobody.
    const bool reading = session_.receive(bytes);
    move_output();
    if (state_ == State::closed) return;
    if (!reading) {
        // The browser closed (or broke the protocol): the answering close
        // frame goes out if the socket takes it now, and the line ends.
        write_queue();
        if (state_ == State::closed) return;
        if (state_ == State::closing) {
            finish_closing();
            return;
        }
        // 1000 and 1001 (the page left) are a hang-up; 1002 and 1009 are
        // the session refusing what came.
        const bool refused = close_code_ == 1002 || close_code_ == 1009;
        lose(refused ? fmt::format("WebSocket frame refused (close code {})", close_code_) : "hung up");
        return;
    }
    update_interest();
}

void WebSocketLink::close_after_output() {
    if (state_ != State::open) return;
    state_ = State::closing;
    linger_timer_ = timers_.add(limits_.linger_ms, [this] {
        linger_timer_ = 0;
        finish_closing();
    });
    session_.close(1000);
    move_output();
}

void WebSocketLink::abort() {
    if (state_ == State::closed) return;
    state_ = State::closing;
    finish_closing();
}

void WebSocketLink::lose(const std::string &reason) {
    if (lost_ || state_ == State::closed) return;
    lost_ = true;
    const bool was_closing = state_ == State::closing;
    state_ = State::closed;
    out_.clear();
    timers_.cancel(linger_timer_);
    linger_timer_ = 0;
    if (socket_) {
        if (started_) loop_.unwatch(socket_->fd());
        socket_.reset();
    }
    if (!was_closing) events_.connection_lost(reason);
    events_.connection_closed();
}

void WebSocketLink::finish_closing() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    timers_.cancel(linger_timer_);
    linger_timer_ = 0;
    if (socket_) {
        if (started_) loop_.unwatch(socket_->fd());
        socket_.reset();
    }
    events_.connection_closed();
}

}  // namespace bbshost
