// ws_client.cpp - the test client's socket, frames and answers.
#include "ws_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bbshost::test {

namespace {

constexpr unsigned char kMask[4] = {0x37, 0xfa, 0x21, 0x3d};
constexpr std::string_view kCursorQuery = "\x1b[6n";

}  // namespace

int connect_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

std::string client_frame(uint8_t opcode, std::string_view payload, bool masked) {
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    const char mask_bit = masked ? '\x80' : '\0';
    if (payload.size() < 126) {
        frame += static_cast<char>(mask_bit | static_cast<char>(payload.size()));
    } else if (payload.size() < 65536) {
        frame += static_cast<char>(mask_bit | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xff);
    } else {
        frame += static_cast<char>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
    }
    if (masked) frame.append(reinterpret_cast<const char *>(kMask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += masked ? static_cast<char>(payload[i] ^ static_cast<char>(kMask[i % 4])) : payload[i];
    return frame;
}

WsClient::WsClient(uint16_t port, const std::string &origin) {
    fd_ = connect_loopback(port);
    if (fd_ < 0) throw std::runtime_error("ws client: connect failed");
    std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (!origin.empty()) request += "Origin: " + origin + "\r\n";
    request += "\r\n";
    send_raw(request);
}

WsClient::~WsClient() {
    if (fd_ >= 0) ::close(fd_);
}

void WsClient::send_raw(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            return;
        }
    }
}

void WsClient::type(std::string_view text) { send_raw(client_frame(0x1, text)); }

void WsClient::line(std::string_view text) { type(std::string(text) + "\r"); }

void WsClient::resize(int columns, int rows) {
    const char message[5] = {1, static_cast<char>(columns >> 8), static_cast<char>(columns & 0xff),
                             static_cast<char>(rows >> 8), static_cast<char>(rows & 0xff)};
    send_raw(client_frame(0x2, std::string_view(message, 5)));
}

void WsClient::close_frame(uint16_t code) {
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    send_raw(client_frame(0x8, std::string_view(payload, 2)));
}

void WsClient::hang_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    closed_ = true;
}

std::string WsClient::take() {
    std::string out;
    out.swap(text_);
    return out;
}

bool WsClient::poll() {
    if (fd_ < 0) return false;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
        break;
    }
    if (!upgraded_) {
        const std::size_t end = in_.find("\r\n\r\n");
        if (end != std::string::npos) {
            head_ = in_.substr(0, end + 4);
            in_.erase(0, end + 4);
            upgraded_ = head_.starts_with("HTTP/1.1 101 ");
        }
    }
    if (upgraded_) parse_frames();
    return !closed_;
}

void WsClient::parse_frames() {
    for (;;) {
        if (in_.size() < 2) return;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
        const int opcode = byte(0) & 0x0f;
        std::size_t length = byte(1) & 0x7f;
        std::size_t at = 2;
        if (length == 126) {
            if (in_.size() < 4) return;
            length = std::size_t(byte(2)) << 8 | byte(3);
            at = 4;
        } else if (length == 127) {
            if (in_.size() < 10) return;
            length = 0;
            for (int i = 2; i < 10; ++i) length = length << 8 | byte(static_cast<std::size_t>(i));
            at = 10;
        }
        if (in_.size() < at + length) return;
        const std::string payload = in_.substr(at, length);
        in_.erase(0, at + length);
        if (opcode == 0x1 || opcode == 0x2 || opcode == 0x0) {
            text_ += payload;
            // xterm.js answers the cursor position query itself.
            for (std::size_t q = payload.find(kCursorQuery); q != std::string::npos;
                 q = payload.find(kCursorQuery, q + 1)) {
                ++cursor_queries_;
                type("\x1b[1;1R");
            }
        } else if (opcode == 0x8) {
            close_code_ = payload.size() >= 2 ? static_cast<uint16_t>(
                                                    static_cast<unsigned char>(payload[0]) << 8 |
                                                    static_cast<unsigned char>(payload[1]))
                                              : 1005;
        } else if (opcode == 0xA) {
            ++pongs_;
        }
    }
}

}  // namespace bbshost::test
