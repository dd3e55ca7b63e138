// ws_client.h - a small WebSocket client for the tests, playing the page
// (page/terminal.js): connects to 127.0.0.1, sends the upgrade with an
// Origin, sends what is typed as text messages and the window size as the
// page's binary message, answers the host's cursor position query as
// xterm.js does, and keeps the screen bytes the host sends.
//
// Nothing blocks: poll() reads what has arrived; the tests turn the host's
// loop between polls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbshost::test {

// Connects to 127.0.0.1:PORT; -1 when it cannot.
int connect_loopback(uint16_t port);

// One client frame: FIN set, OPCODE, masked with a fixed key as clients must
// (MASKED false: an unmasked frame, which a server must refuse).
std::string client_frame(uint8_t opcode, std::string_view payload, bool masked = true);

class WsClient {
public:
    // Connects and sends the upgrade for /ws with ORIGIN (none when empty).
    WsClient(uint16_t port, const std::string &origin);
    ~WsClient();
    WsClient(const WsClient &) = delete;
    WsClient &operator=(const WsClient &) = delete;

    // Reads what has arrived. Returns false once the host has closed.
    bool poll();
    // The upgrade's answer: its status line and headers, once complete.
    bool upgraded() const { return upgraded_; }
    const std::string &response_head() const { return head_; }

    void type(std::string_view text);          // a text message
    void line(std::string_view text);          // TEXT and Enter (CR, as xterm.js sends it)
    void resize(int columns, int rows);        // the page's size message
    void send_raw(std::string_view bytes);     // bytes as they are
    void close_frame(uint16_t code = 1000);    // the browser closes
    void hang_up();                            // the socket closed at once

    const std::string &text() const { return text_; }
    std::string take();
    bool contains(std::string_view part) const { return text_.find(part) != std::string::npos; }
    bool closed() const { return closed_; }
    // The close code the host sent, 0 before one came.
    uint16_t close_code() const { return close_code_; }
    int cursor_queries() const { return cursor_queries_; }
    int pongs() const { return pongs_; }

private:
    void parse_frames();

    int fd_ = -1;
    bool closed_ = false;
    bool upgraded_ = false;
    std::string head_;
    std::string in_;    // bytes after the head not yet parsed into frames
    std::string text_;  // the screen's bytes
    uint16_t close_code_ = 0;
    int cursor_queries_ = 0;
    int pongs_ = 0;
};

}  // namespace bbshost::test
