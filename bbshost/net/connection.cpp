// connection.cpp - the socket reads and writes of one caller.
#include "bbshost/net/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace bbshost {

namespace {

// The size of one read; sixteen of these (65,536 bytes) are also the sent part that write_queue
// lets build up before it trims the buffer.
constexpr std::size_t kChunk = 4096;

}  // namespace

Connection::Connection(EventLoop &loop, RealTimers &timers, int fd, ConnectionLimits limits,
                       ConnectionEvents &events)
    : loop_(loop), timers_(timers), fd_(fd), limits_(limits), events_(events), telnet_(*this, limits.max_subnegotiation) {}

// The linger callback holds this, so it must be cancelled here. After lose or finish_closing fd_
// is -1, which keeps a descriptor number that may be in use again from being closed twice.
Connection::~Connection() {
    timers_.cancel(linger_timer_);
    if (fd_ >= 0) {
        loop_.unwatch(fd_);
        ::close(fd_);
    }
}

// The fd is watched first because the telnet opening comes back through telnet_send and
// write_queue, which sets the interest on it.
void Connection::start() {
    loop_.watch(fd_, EventLoop::readable, [this](int, unsigned events) { on_ready(events); });
    telnet_.start();
}

void Connection::send_text(std::string_view text) {
    if (state_ == State::open) telnet_.send_text(text);
}

void Connection::send_bytes(std::string_view bytes) {
    if (state_ == State::open) telnet_.send_bytes(bytes);
}

void Connection::telnet_data(std::string_view bytes) {
    if (state_ == State::open) events_.connection_data(bytes);
}

void Connection::telnet_command(unsigned char command) {
    if (state_ == State::open) events_.connection_command(command);
}

void Connection::telnet_window(int columns, int rows) {
    if (state_ == State::open) events_.connection_window(columns, rows);
}

void Connection::telnet_send(std::string_view bytes) {
    if (state_ == State::closed || write_shut_) return;
    if (queued() + bytes.size() > limits_.max_output_queue) {
        lose("output queue full: the caller is not reading");
        return;
    }
    out_.append(bytes);
    write_queue();
}

void Connection::write_queue() {
    while (fd_ >= 0 && !out_.empty()) {
        const std::string_view unsent = out_.unsent();
        const ssize_t n = ::send(fd_, unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out_.sent(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose(fmt::format("write failed: {}", n < 0 ? std::strerror(errno) : "nothing written"));
        return;
    }
    if (out_.empty() && state_ == State::closing && !write_shut_) {
        ::shutdown(fd_, SHUT_WR);
        write_shut_ = true;
    }
    update_interest();
}

// Writable is watched only while bytes wait; a socket with room is nearly always writable, and
// on_ready would be called with nothing to send.
void Connection::update_interest() {
    if (fd_ < 0 || state_ == State::closed) return;
    unsigned interest = EventLoop::readable;
    if (queued() > 0) interest |= EventLoop::writable;
    loop_.set_interest(fd_, interest);
}

void Connection::on_ready(unsigned events) {
    if (state_ == State::closed) return;
    if (events & EventLoop::writable) write_queue();
    // write_queue may have lost the connection, and fd_ is then -1. A failed event goes on to
    // read_chunk so that recv yields the reason.
    if (state_ == State::closed) return;
    if (events & (EventLoop::readable | EventLoop::failed)) read_chunk();
}

void Connection::read_chunk() {
    char buffer[kChunk];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        // While closing, the end of the stream or an error is the awaited end, so it is not
        // reported as a lost connection.
        if (state_ == State::closing) {
            finish_closing();
            return;
        }
        // A reset is how a dropped line usually ends: a hang-up like any other.
        lose(n == 0 || errno == ECONNRESET ? "hung up" : fmt::format("read failed: {}", std::strerror(errno)));
        return;
    }
    if (state_ != State::open) return;  // closing: what the caller still sends is dropped
    if (!telnet_.receive(std::string_view(buffer, static_cast<size_t>(n)))) {
        // Reported while the state is still open, so that the handler can send the caller a last
        // text before the closing starts.
        events_.connection_refused_input(telnet_.failure());
        close_after_output();
    }
}

void Connection::lose(const std::string &reason) {
    if (lost_ || state_ == State::closed) return;
    lost_ = true;
    const bool was_closing = state_ == State::closing;
    state_ = State::closed;
    out_.clear();
    loop_.unwatch(fd_);
    ::close(fd_);
    fd_ = -1;
    timers_.cancel(linger_timer_);
    if (!was_closing) events_.connection_lost(reason);
    events_.connection_closed();
}

void Connection::close_after_output() {
    if (state_ != State::open) return;
    state_ = State::closing;
    // Armed before write_queue, which may fail and call lose: lose cancels this timer, and one
    // added afterwards would outlive the socket.
    linger_timer_ = timers_.add(limits_.linger_ms, [this] {
        linger_timer_ = 0;
        finish_closing();
    });
    write_queue();
}

void Connection::abort() {
    if (state_ == State::closed) return;
    state_ = State::closing;
    finish_closing();
}

// Ends the linger time, a hang-up while closing, and abort. The check for closed keeps
// connection_closed to a single report, and that report comes before abort returns.
void Connection::finish_closing() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    timers_.cancel(linger_timer_);
    linger_timer_ = 0;
    if (fd_ >= 0) {
        loop_.unwatch(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    events_.connection_closed();
}

}  // namespace bbshost
