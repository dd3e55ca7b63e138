// telnet_client.cpp - the test client's socket and telnet answers.
#include "telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bbshost::test {

TelnetClient::TelnetClient(uint16_t port, bool negotiate, int receive_buffer) : negotiate_(negotiate) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("test client: socket failed");
    // Set before connect, since the window offered in the TCP handshake depends on it. Zero or
    // less keeps the system's default size.
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocking connect to loopback completes at once (the kernel accepts
    // into the backlog); the socket is made non-blocking after it.
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("test client: connect failed");
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    // Without this, Nagle's algorithm could hold back a short write until earlier bytes are
    // acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// hang_up() and poll() set fd_ to -1 when they close the socket, so it is not closed twice.
TelnetClient::~TelnetClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Partial sends go on from where they stopped. A full socket buffer is waited on for up to 10 ms a
// try, so 1000 tries give up after about 10 seconds and the remaining bytes are dropped without an
// error.
void TelnetClient::send_raw(std::string_view bytes) {
    if (fd_ < 0) return;
    size_t sent = 0;
    for (int tries = 0; sent < bytes.size() && tries < 1000; ++tries) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return;  // the host has gone
        }
    }
}

void TelnetClient::line(std::string_view text) {
    std::string bytes(text);
    bytes += "\r\n";
    send_raw(bytes);
}

void TelnetClient::hang_up() {
    if (fd_ < 0) return;
    // An abortive close (RST), as a dropped line would give.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    // From here on send_raw() and poll() return at once, so closed_ has to be set here: poll() can
    // no longer notice the end.
    fd_ = -1;
    closed_ = true;
}

// Only the text is handed over. The parser state stays, so a telnet sequence cut in two by this
// call is still read correctly.
std::string TelnetClient::take() {
    std::string out = std::move(text_);
    text_.clear();
    return out;
}

// Reads until the socket is empty and returns true while the connection stands. Whatever came
// before the close is parsed first, so a farewell text is in text_ by the time this returns false.
bool TelnetClient::poll() {
    if (fd_ < 0) return false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            parse(std::string_view(buffer, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0 && errno == EINTR) continue;
        // Reached on an orderly close (0 bytes) and on errors such as a reset alike.
        closed_ = true;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
}

namespace {

// Each size goes out as two bytes, high byte first: 80 by 24 gives ff fa 1f 00 50 00 18 ff f0.
std::string naws_report(int columns, int rows) {
    std::string report = {char(TELNET_IAC), char(TELNET_SB), char(TELNET_TELOPT_NAWS)};
    for (const int value : {columns, rows}) {
        for (const char byte : {char(value >> 8 & 0xff), char(value & 0xff)}) {
            report.push_back(byte);
            // A 255 inside the payload must be doubled or it would read as the start of a command:
            // width 255 is sent as 00 ff ff.
            if (byte == char(TELNET_IAC)) report.push_back(byte);
        }
    }
    report += {char(TELNET_IAC), char(TELNET_SE)};
    return report;
}

}  // namespace

void TelnetClient::resize(int columns, int rows) {
    set_window(columns, rows);
    send_raw(naws_report(columns, rows));
}

// state_ and query_matched_ live in the object, so a sequence may be split anywhere between two
// reads.
void TelnetClient::parse(std::string_view bytes) {
    static constexpr std::string_view query = "\x1b[6n";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
        case State::data:
            if (byte == TELNET_IAC) {
                state_ = State::iac;
                break;
            }
            text_.push_back(c);
            // On a mismatch the match restarts at 1 if this byte is itself an ESC, else at 0. That
            // is enough because ESC occurs only at the head of the query: ESC ESC [ 6 n counts 1,
            // 1, 2, 3, 4.
            query_matched_ = c == query[query_matched_] ? query_matched_ + 1 : (c == query[0] ? 1 : 0);
            if (query_matched_ == query.size()) {
                query_matched_ = 0;
                // Counted whether or not the client answers; the reply reports row 1, column 1.
                ++cursor_queries_;
                if (answers_query_) send_raw("\x1b[1;1R");
            }
            break;
        case State::iac:
            if (byte == TELNET_IAC) {
                text_.push_back(c);
                state_ = State::data;
            } else if (byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO || byte == TELNET_DONT) {
                command_ = byte;
                state_ = State::option;
            } else if (byte == TELNET_SB) {
                state_ = State::sb;
            } else {
                telnet_ += {char(TELNET_IAC), c};
                state_ = State::data;
            }
            break;
        case State::option:
            // Recorded even when the client does not negotiate.
            telnet_ += {char(TELNET_IAC), char(command_), c};
            if (negotiate_) answer(command_, byte);
            state_ = State::data;
            break;
        case State::sb:
            if (byte == TELNET_IAC) state_ = State::sb_iac;
            break;
        case State::sb_iac:
            // Only IAC SE ends the skipped payload. A doubled IAC returns to sb, so a 240 right
            // after it is still payload.
            state_ = byte == TELNET_SE ? State::data : State::sb;
            break;
        }
    }
}

void TelnetClient::answer(unsigned char command, unsigned char option) {
    const int slot = command - TELNET_WILL;  // WILL 251, WONT 252, DO 253, DONT 254
    // Each pair of command and option is answered once at most, which keeps the two sides from
    // answering each other without end.
    if (slot < 0 || slot > 3 || answered_[slot][option]) return;
    answered_[slot][option] = true;
    std::string reply;
    auto say = [&](unsigned char cmd) { reply += {char(TELNET_IAC), char(cmd), char(option)}; };
    if (command == TELNET_WILL) {
        const bool agree = option == TELNET_TELOPT_ECHO || (option == TELNET_TELOPT_SGA && !refuses_sga_);
        say(agree ? TELNET_DO : TELNET_DONT);
    } else if (command == TELNET_DO) {
        if (option == TELNET_TELOPT_SGA) {
            say(TELNET_WILL);
        } else if (option == TELNET_TELOPT_NAWS) {
            say(TELNET_WILL);
            // The size follows WILL NAWS in the same send, so the agreement arrives ahead of the
            // report.
            reply += naws_report(columns_, rows_);
        } else {
            say(TELNET_WONT);
        }
    }
    // WONT and DONT are marked as seen but leave the reply empty.
    if (!reply.empty()) send_raw(reply);
}

bool TelnetClient::contains_wrapped(std::string_view part) const {
    // A blank of PART matches a blank or a CR LF of the text.
    for (std::size_t start = 0; start < text_.size(); ++start) {
        std::size_t i = start, j = 0;
        while (j < part.size() && i < text_.size()) {
            if (part[j] == ' ' && text_.compare(i, 2, "\r\n") == 0) i += 2;
            else if (part[j] == text_[i]) ++i;
            else break;
            ++j;
        }
        if (j == part.size()) return true;
    }
    return false;
}

}  // namespace bbshost::test
