// web_front.h - a web listener (kind = "web"): the browser terminal's page
// and its scripts over HTTP, and at /ws a WebSocket that is one caller on a
// channel of the listener, with the same login, menu, module and forms as a
// telnet caller (websocket_link.h).
//
//   GET or HEAD /            the page (index.html)
//   GET or HEAD /assets/...  its scripts and styles (web_assets.h)
//   GET /ws                  the WebSocket upgrade; its Origin must be a
//                            page of this listener (websocket_handshake.h)
//   anything else            404, or 405 for a method other than GET/HEAD
// Every page response carries a Content-Security-Policy that lets it load
// only from its own origin and open sockets only to it, and forbids framing.
//
// TLS: with tls_certificate and tls_key the listener speaks only TLS (https
// and wss); the files are read when the listener opens, and one that
// cannot be used stops start-up naming it. Without them the configuration
// allows a loopback address only (host_config.cpp).
//
// Origins allowed: the listener's host_name, or, when none is set, its
// address; on a loopback address also "localhost", "127.0.0.1" and "[::1]";
// each with the listener's port. A browser that reaches the host by
// another name needs host_name set to it.
//
// Limits: the HTTP connection's (http_connection.h: 8 KiB of headers, no
// bodies, NetOptions::http_request_timeout_ms for a whole request); at
// most NetOptions::web_connections_per_address HTTP connections from one
// address at once (the next gets 503 and is closed); and, once a socket is
// a caller, the callers' own checks (listener_front.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/http/http_connection.h"
#include "bbshost/http/tls_context.h"
#include "bbshost/net/listener_front.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {

class WebFront : public ListenerFront {
public:
    // The front of listener INDEX (CONFIG) of SERVER. Throws NetError when the
    // TLS files cannot be used.
    WebFront(NetServer &server, std::size_t index, const ListenerConfig &config);
    ~WebFront() override;

    void take(int fd, std::string address) override;
    void shut_down() override;
    // A short HTTP 503 with MESSAGE; nothing on a TLS listener (plain text
    // would only confuse its client).
    std::string refusal(std::string_view message) const override;

    const std::vector<std::string> &origins() const { return origins_; }
    std::size_t connections() const { return connections_.size(); }

private:
    void handle(uint64_t id, HttpConnection &connection, HttpRequest request);
    void open_websocket(uint64_t id, HttpConnection &connection, const HttpRequest &request);
    void finished(uint64_t id, const std::string &reason);
    void uncount(const std::string &address);

    NetServer &server_;
    std::size_t index_;
    ListenerConfig config_;
    std::unique_ptr<TlsContext> tls_;
    std::vector<std::string> origins_;
    HttpConnectionLimits limits_;
    struct Open {
        std::unique_ptr<HttpConnection> connection;
        std::string address;
        bool upgraded = false;  // the socket became a caller's line
    };
    std::map<uint64_t, Open> connections_;
    std::map<std::string, int> per_address_;  // HTTP connections (not yet callers) by address
    uint64_t next_id_ = 1;
};

// The maker for NetOptions::fronts["web"].
ListenerFrontMaker web_front_maker();

}  // namespace bbshost
