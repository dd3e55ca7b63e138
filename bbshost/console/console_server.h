// console_server.h - the web console on the network: a listener of its own
// ([web_console] address and port), HTTP/1.1 (bbshost/http/) on the host's
// loop, plain or, with tls_certificate and tls_key, TLS only; each request
// handed to the WebConsole (web_console.h) and its answer written back, the
// who-is-on streams fed once a second.
//
//   Host host(config);
//   NetServer net(host, net_options_of(config));
//   ConsoleServer console(host, net);   // when config.web_console.enabled
//   host.run();
//
// At most kMostConnections connections at once; one more is closed as it
// is accepted. The host's shutdown closes every connection and the listener.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bbshost/console/web_console.h"
#include "bbshost/net/listener.h"
#include "bbshost/net/real_timers.h"

namespace bbshost {

class Host;
class NetServer;
class HttpConnection;
class TlsContext;
struct HttpRequest;

class ConsoleServer {
public:
    static constexpr std::size_t kMostConnections = 128;

    // Opens the listener of HOST's [web_console] and the console on NET's
    // login throttle, password workers and timers. Throws NetError naming
    // the address when it cannot listen, TlsError naming a TLS file that
    // does not read, std::runtime_error when host.db cannot be read. NOW_MS,
    // when set, times the console's sessions in place of RealTimers::now_ms
    // (tests).
    ConsoleServer(Host &host, NetServer &net, std::function<int64_t()> now_ms = {});
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer &) = delete;
    ConsoleServer &operator=(const ConsoleServer &) = delete;

    uint16_t port() const { return listener_.port(); }
    // "http://127.0.0.1:8081/" (https with TLS).
    std::string url() const;
    WebConsole &console() { return *console_; }
    std::size_t connection_count() const { return connections_.size(); }

    // Closes every connection and the listener; idempotent (host shutdown).
    void shut_down();

private:
    void accept_all();
    void serve(uint64_t id, HttpRequest request);
    HttpConnection *connection(uint64_t id);
    void poll_events();

    Host &host_;
    NetServer &net_;
    WebConsoleConfig config_;
    Listener listener_;
    std::unique_ptr<TlsContext> tls_;
    std::unique_ptr<WebConsole> console_;
    std::map<uint64_t, std::unique_ptr<HttpConnection>> connections_;
    uint64_t next_id_ = 1;
    RealTimers::Id poll_timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool stopped_ = false;
};

}  // namespace bbshost
