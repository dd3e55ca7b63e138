// websocket_session.cpp - wslay's event API over in-memory buffers.
#include "bbshost/web/websocket_session.h"

#include <wslay/wslay.h>

#include <cstring>
#include <new>

namespace bbshost {

WebSocketSession::WebSocketSession(std::size_t max_message, Handlers handlers) : handlers_(std::move(handlers)) {
    wslay_event_callbacks callbacks{};
    callbacks.recv_callback = [](wslay_event_context_ptr ctx, uint8_t *buffer, size_t size, int flags,
                                 void *self) -> ssize_t { return on_recv(ctx, buffer, size, flags, self); };
    callbacks.send_callback = [](wslay_event_context_ptr ctx, const uint8_t *data, size_t size, int flags,
                                 void *self) -> ssize_t { return on_send(ctx, data, size, flags, self); };
    callbacks.on_msg_recv_callback = [](wslay_event_context_ptr ctx, const wslay_event_on_msg_recv_arg *arg,
                                        void *self) { on_message(ctx, arg, self); };
    if (wslay_event_context_server_init(&ctx_, &callbacks, this) != 0) throw std::bad_alloc();
    wslay_event_config_set_max_recv_msg_length(ctx_, max_message);
}

WebSocketSession::~WebSocketSession() { wslay_event_context_free(ctx_); }

long WebSocketSession::on_recv(wslay_event_context *ctx, uint8_t *buffer, std::size_t size, int, void *self) {
    auto &session = *static_cast<WebSocketSession *>(self);
    if (session.input_.empty()) {
        wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    const std::size_t n = std::min(size, session.input_.size());
    std::memcpy(buffer, session.input_.data(), n);
    session.input_.remove_prefix(n);
    return static_cast<long>(n);
}

long WebSocketSession::on_send(wslay_event_context *, const uint8_t *data, std::size_t size, int, void *self) {
    auto &session = *static_cast<WebSocketSession *>(self);
    session.output_.append(reinterpret_cast<const char *>(data), size);
    return static_cast<long>(size);
}

void WebSocketSession::on_message(wslay_event_context *, const void *raw, void *self) {
    auto &session = *static_cast<WebSocketSession *>(self);
    const auto &arg = *static_cast<const wslay_event_on_msg_recv_arg *>(raw);
    const std::string_view message(reinterpret_cast<const char *>(arg.msg), arg.msg_length);
    if (arg.opcode == WSLAY_TEXT_FRAME) {
        if (session.handlers_.text) session.handlers_.text(message);
    } else if (arg.opcode == WSLAY_BINARY_FRAME) {
        if (session.handlers_.binary) session.handlers_.binary(message);
    }
    // Ping, pong and close are wslay's to answer.
}

bool WebSocketSession::receive(std::string_view bytes) {
    if (!reading()) return false;
    input_ = bytes;
    const int result = wslay_event_recv(ctx_);
    input_ = {};
    if (result != 0) {
        // A failure of its own (out of memory): the protocol's error close.
        if (!close_sent()) wslay_event_queue_close(ctx_, WSLAY_CODE_PROTOCOL_ERROR, nullptr, 0);
        wslay_event_shutdown_read(ctx_);
    }
    flush();
    if (!reading()) report_closed();
    return reading();
}

void WebSocketSession::report_closed() {
    if (closed_reported_) return;
    closed_reported_ = true;
    const bool client_closed = wslay_event_get_close_received(ctx_) != 0;
    uint16_t code = client_closed ? wslay_event_get_status_code_received(ctx_) : wslay_event_get_status_code_sent(ctx_);
    // For some refusals (a control frame too long) wslay's close carries no
    // code: it is a protocol error all the same.
    if (!client_closed && (code == WSLAY_CODE_NO_STATUS_RCVD || code == WSLAY_CODE_ABNORMAL_CLOSURE))
        code = WSLAY_CODE_PROTOCOL_ERROR;
    if (handlers_.closed) handlers_.closed(code);
}

void WebSocketSession::send_binary(std::string_view bytes) {
    if (close_sent()) return;
    wslay_event_msg message{WSLAY_BINARY_FRAME, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
    if (wslay_event_queue_msg(ctx_, &message) == 0) flush();
}

void WebSocketSession::close(uint16_t code) {
    if (close_sent()) return;
    wslay_event_queue_close(ctx_, code, nullptr, 0);
    flush();
}

void WebSocketSession::flush() {
    if (wslay_event_want_write(ctx_)) wslay_event_send(ctx_);
}

std::string WebSocketSession::take_output() {
    std::string out;
    out.swap(output_);
    return out;
}

bool WebSocketSession::reading() const { return wslay_event_get_read_enabled(ctx_) != 0; }

bool WebSocketSession::close_sent() const { return wslay_event_get_close_sent(ctx_) != 0; }

}  // namespace bbshost
