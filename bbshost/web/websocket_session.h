// websocket_session.h - the WebSocket protocol of one connection, server
// side, in memory: frames read from bytes the owner hands in, messages out
// as frames in bytes the owner sends. wslay does the framing (masking,
// fragments, control frames, the close handshake; a ping is answered with
// a pong); this object owns no socket and never blocks, so the event loop
// drives it (websocket_link.h) and a fuzzer can feed it anything.
//
// A message longer than max_message, a frame the protocol forbids (an
// unmasked client frame, a reserved bit, a control frame over 125 bytes, a
// fragment out of order) or a close from the client ends the reading: the
// session answers with its close frame (1009, 1002, or the client's code)
// and reports closed with the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct wslay_event_context;

namespace bbshost {

class WebSocketSession {
public:
    struct Handlers {
        std::function<void(std::string_view text)> text;      // a whole text message
        std::function<void(std::string_view bytes)> binary;   // a whole binary message
        // Reading is over: the client closed (its code; 1005 when it gave
        // none) or broke the protocol (the code sent: 1002, 1009).
        std::function<void(uint16_t code)> closed;
    };

    WebSocketSession(std::size_t max_message, Handlers handlers);
    ~WebSocketSession();
    WebSocketSession(const WebSocketSession &) = delete;
    WebSocketSession &operator=(const WebSocketSession &) = delete;

    // Reads BYTES from the client, reporting each whole message. Returns
    // false once reading is over (see above); bytes after that are dropped.
    bool receive(std::string_view bytes);
    // Queues one binary message. Nothing once a close has been sent.
    void send_binary(std::string_view bytes);
    // Queues the close frame with CODE (1000: normal) unless one has been
    // sent already.
    void close(uint16_t code);
    // The frames to send, taken out.
    std::string take_output();
    bool has_output() const { return !output_.empty(); }
    bool reading() const;
    bool close_sent() const;

private:
    static long on_recv(wslay_event_context *ctx, uint8_t *buffer, std::size_t size, int flags, void *self);
    static long on_send(wslay_event_context *ctx, const uint8_t *data, std::size_t size, int flags, void *self);
    static void on_message(wslay_event_context *ctx, const void *arg, void *self);
    void flush();
    void report_closed();

    wslay_event_context *ctx_ = nullptr;
    Handlers handlers_;
    std::string_view input_;  // what receive() is reading
    std::string output_;
    bool closed_reported_ = false;
};

}  // namespace bbshost
