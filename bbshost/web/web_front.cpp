// web_front.cpp - the web listener's HTTP requests: the page, its assets,
// and the WebSocket that becomes a caller.
#include "bbshost/web/web_front.h"

#include <algorithm>

#include <fmt/format.h>

#include "bbshost/net/caller.h"
#include "bbshost/net/net_server.h"
#include "bbshost/web/web_assets.h"
#include "bbshost/web/websocket_handshake.h"
#include "bbshost/web/websocket_link.h"

namespace bbshost {

namespace {

constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'; "
    "img-src 'self' data:; font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

bool loopback(const std::string &address) {
    return address == "localhost" || address == "::1" || address.starts_with("127.");
}

std::vector<std::string> host_names_of(const ListenerConfig &config) {
    std::vector<std::string> names;
    if (!config.host_name.empty()) {
        names.push_back(config.host_name);
    } else if (config.address != "0.0.0.0" && config.address != "::") {
        names.push_back(config.address);
    }
    if (config.host_name.empty() && loopback(config.address))
        for (const char *name : {"localhost", "127.0.0.1", "::1"})
            if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    return names;
}

WebSocketLimits websocket_limits(const NetOptions &options) {
    WebSocketLimits limits;
    limits.max_output_queue = static_cast<std::size_t>(options.limits.max_output_queue);
    limits.max_message = static_cast<std::size_t>(std::max(options.limits.max_input_buffer, 1024));
    limits.linger_ms = options.linger_ms;
    return limits;
}

}  // namespace

WebFront::WebFront(NetServer &server, std::size_t index, const ListenerConfig &config)
    : server_(server), index_(index), config_(config) {
    if (!config.tls_certificate.empty()) {
        try {
            tls_ = std::make_unique<TlsContext>(config.tls_certificate.string(), config.tls_key.string());
        } catch (const TlsError &e) {
            throw NetError(fmt::format("listener {}:{}: {}", config.address, config.port, e.what()));
        }
    }
    origins_ = listener_origins(host_names_of(config), server.listener_port(index), tls_ != nullptr);
    limits_.max_output_queue = static_cast<std::size_t>(server.options().limits.max_output_queue);
    limits_.linger_ms = server.options().linger_ms;
    limits_.request_timeout_ms = server.options().http_request_timeout_ms;
    if (!web_terminal_built())
        server.log(-1, "", fmt::format("web listener {}:{}: this build has no xterm.js; its page says so",
                                       config.address, server.listener_port(index)));
}

WebFront::~WebFront() = default;

ListenerFrontMaker web_front_maker() {
    return [](NetServer &server, std::size_t index, const ListenerConfig &config) -> std::unique_ptr<ListenerFront> {
        return std::make_unique<WebFront>(server, index, config);
    };
}

std::string WebFront::refusal(std::string_view message) const {
    if (tls_) return {};
    std::string text(message);
    while (!text.empty() && text.front() == '\n') text.erase(0, 1);
    return serialize_response([&] {
        HttpResponse response = error_response(503);
        response.body = text;
        return response;
    }(), true);
}

void WebFront::take(int fd, std::string address) {
    const int cap = server_.options().web_connections_per_address;
    if (cap > 0 && per_address_[address] >= cap) {
        server_.front_refused(fd, address, Refusal::address_cap, fmt::format("(at most {} web connections)", cap),
                              refusal("Too many connections from your address. Please try again later.\n"));
        if (per_address_[address] == 0) per_address_.erase(address);
        return;
    }
    std::unique_ptr<StreamSocket> socket;
    try {
        socket = tls_ ? tls_->accept(fd) : std::make_unique<StreamSocket>(fd);
    } catch (const TlsError &e) {
        server_.log(-1, "", fmt::format("web call from {} dropped: {}", address, e.what()));
        return;
    }
    ++per_address_[address];
    const uint64_t id = next_id_++;
    auto connection = std::make_unique<HttpConnection>(
        server_.host().loop(), server_.timers(), std::move(socket), address, limits_,
        [this, id](HttpConnection &c, HttpRequest request) { handle(id, c, std::move(request)); },
        [this, id](HttpConnection &, const std::string &reason) { finished(id, reason); });
    HttpConnection &c = *connection;
    connections_.emplace(id, Open{std::move(connection), std::move(address), false});
    c.start();
}

void WebFront::uncount(const std::string &address) {
    const auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

void WebFront::finished(uint64_t id, const std::string &) {
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (!it->second.upgraded) uncount(it->second.address);  // an upgraded one was uncounted then
    connections_.erase(it);
}

void WebFront::shut_down() {
    for (auto &[id, open] : connections_) open.connection->close();
    connections_.clear();
    per_address_.clear();
}

void WebFront::handle(uint64_t id, HttpConnection &connection, HttpRequest request) {
    if (request.path == "/ws") {
        open_websocket(id, connection, request);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse refused = error_response(405);
        refused.set_header("Allow", "GET, HEAD");
        connection.respond(refused);
        return;
    }
    const WebAsset *asset = find_web_asset(request.path == "/index.html" ? "/" : request.path);
    if (!asset) {
        connection.respond(error_response(404));
        return;
    }
    HttpResponse response(200);
    response.set_header("Content-Type", asset->type);
    response.set_header("Content-Security-Policy", kPagePolicy);
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Referrer-Policy", "no-referrer");
    // The scripts are the build's own: a browser may keep them for the day;
    // the page itself is asked for each time.
    if (request.path.starts_with("/assets/")) response.set_header("Cache-Control", "private, max-age=86400");
    response.body = std::string(asset->body);
    connection.respond(response);
}

void WebFront::open_websocket(uint64_t id, HttpConnection &connection, const HttpRequest &request) {
    const UpgradeCheck check = check_upgrade(request, origins_);
    if (check.status != 0) {
        server_.log(-1, "", fmt::format("web call from {} refused: {}", connection.peer(), check.reason));
        HttpResponse refused = error_response(check.status);
        if (check.status == 426) refused.set_header("Sec-WebSocket-Version", "13");
        refused.set_header("Connection", "close");
        connection.respond(refused);
        return;
    }
    const auto it = connections_.find(id);
    if (it == connections_.end()) return;
    it->second.upgraded = true;
    const std::string address = it->second.address;
    uncount(address);  // a caller now: the callers' own cap holds
    auto handover = std::make_shared<HttpConnection::Handover>(connection.upgrade(accept_upgrade(request)));
    NetServer &server = server_;
    const WebSocketLimits limits = websocket_limits(server.options());
    server_.seat_caller(index_, address, [&server, handover, limits](ConnectionEvents &events) {
        return std::make_unique<WebSocketLink>(server.host().loop(), server.timers(), std::move(*handover), limits,
                                               events);
    });
}

}  // namespace bbshost
