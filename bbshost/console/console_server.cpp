// console_server.cpp - the web console's listener and connections
// (console_server.h).
#include "bbshost/console/console_server.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cctype>

#include "bbshost/console/console_events.h"
#include "bbshost/console/console_pages.h"
#include "bbshost/core/host_core.h"
#include "bbshost/http/http_connection.h"
#include "bbshost/http/tls_context.h"
#include "bbshost/net/net_server.h"
#include "bbshost/runtime/host.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

constexpr int64_t kPollMs = 1000;

HttpConnectionLimits console_limits() {
    HttpConnectionLimits limits;
    limits.request.max_body = WebConsole::kMostBody;
    limits.max_output_queue = 16 * 1024 * 1024;  // a who-is-on event of 10,000 callers, twice over
    return limits;
}

ConsoleRequest console_request(const HttpRequest &http, const std::string &peer, bool tls, bool &bad) {
    ConsoleRequest request;
    request.method = http.method;
    bad = !set_target(request, http.target);
    for (const auto &[name, value] : http.headers) {
        std::string lower = name;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        request.headers.emplace_back(std::move(lower), value);
    }
    request.body = http.body;
    request.peer = peer;
    request.tls = tls;
    return request;
}

// ANSWER as HTTP; its body is moved, not copied (a who-is-on of 10,000
// callers is megabytes, on the loop).
HttpResponse http_response(ConsoleResponse answer) {
    HttpResponse response(answer.status);
    response.set_header("Content-Type", answer.content_type);
    ConsoleResponse with_headers;
    with_headers.headers = answer.headers;
    add_console_headers(with_headers);
    for (const auto &[name, value] : with_headers.headers) {
        if (name == "Set-Cookie")
            response.add_header(name, value);
        else
            response.set_header(name, value);
    }
    response.body = std::move(answer.body);
    return response;
}

}  // namespace

ConsoleServer::ConsoleServer(Host &host, NetServer &net, std::function<int64_t()> now_ms)
    : host_(host), net_(net), config_(host.config().web_console), listener_(config_.address, config_.port) {
    if (config_.tls()) tls_ = std::make_unique<TlsContext>(config_.tls_certificate, config_.tls_key);
    // Each channel's listener kind, from the listeners' channel ranges.
    std::vector<std::string> kinds(static_cast<std::size_t>(channel_count));
    for (const ListenerConfig &listener : host_.config().listeners)
        for (int c = listener.first_channel; c < listener.first_channel + listener.channel_count; ++c)
            if (c >= 0 && std::size_t(c) < kinds.size()) kinds[std::size_t(c)] = listener.kind;
    ConsoleServices services{host_, net_.throttle(), net_.worker(),
                             [&net, kinds = std::move(kinds)](int16_t channel) {
                                 LineFacts facts;
                                 if (channel >= 0 && std::size_t(channel) < kinds.size())
                                     facts.kind = kinds[std::size_t(channel)];
                                 if (std::optional<int64_t> idle = net.idle_ms(channel))
                                     facts.idle_seconds = *idle / 1000;
                                 return facts;
                             },
                             now_ms ? std::move(now_ms) : std::function<int64_t()>([] { return RealTimers::now_ms(); })};
    console_ = std::make_unique<WebConsole>(std::move(services), config_);
    host_.loop().watch(listener_.fd(), EventLoop::readable, [this](int, unsigned) { accept_all(); });
    poll_timer_ = net_.timers().add(kPollMs, [this] { poll_events(); });
    host_.on_shutdown([this, alive = alive_] {
        if (*alive) shut_down();
    });
}

ConsoleServer::~ConsoleServer() {
    *alive_ = false;
    shut_down();
}

std::string ConsoleServer::url() const {
    const bool v6 = config_.address.find(':') != std::string::npos;
    return fmt::format("{}://{}{}{}:{}/", tls_ ? "https" : "http", v6 ? "[" : "", config_.address, v6 ? "]" : "",
                       port());
}

void ConsoleServer::shut_down() {
    if (stopped_) return;
    stopped_ = true;
    net_.timers().cancel(poll_timer_);
    if (host_.running()) host_.loop().unwatch(listener_.fd());
    connections_.clear();
    console_.reset();
}

void ConsoleServer::poll_events() {
    if (stopped_) return;
    console_->events().poll();
    poll_timer_ = net_.timers().add(kPollMs, [this] { poll_events(); });
}

HttpConnection *ConsoleServer::connection(uint64_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

void ConsoleServer::accept_all() {
    while (std::optional<Accepted> caller = listener_.accept_one()) {
        if (stopped_ || connections_.size() >= kMostConnections || caller->fd >= net_.descriptor_ceiling()) {
            close_refused(caller->fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            continue;
        }
        std::unique_ptr<StreamSocket> socket;
        try {
            socket = tls_ ? tls_->accept(caller->fd) : std::make_unique<StreamSocket>(caller->fd);
        } catch (const std::exception &e) {
            host_log(fmt::format("web console: {}: {}", caller->address, e.what()));
            continue;
        }
        const uint64_t id = next_id_++;
        auto connection = std::make_unique<HttpConnection>(
            host_.loop(), net_.timers(), std::move(socket), caller->address, console_limits(),
            [this, id](HttpConnection &, HttpRequest request) { serve(id, std::move(request)); },
            [this, id](HttpConnection &, const std::string &) {
                // Destroyed once the current callbacks are over.
                host_.loop().post([this, alive = alive_, id] {
                    if (*alive) connections_.erase(id);
                });
            });
        HttpConnection &started = *connection;
        connections_.emplace(id, std::move(connection));
        started.start();
    }
}

void ConsoleServer::serve(uint64_t id, HttpRequest http) {
    HttpConnection *c = connection(id);
    if (!c) return;
    bool bad = false;
    const ConsoleRequest request = console_request(http, c->peer(), c->secure(), bad);
    if (bad) return c->respond(http_response(problem(400, "Bad Request", "the target does not decode")));
    if (tls_ && !c->secure()) return c->respond(http_response(problem(400, "Bad Request", "TLS only")));
    auto reply = [this, alive = alive_, id](ConsoleResponse answer) {
        if (!*alive) return;
        HttpConnection *to = connection(id);
        if (!to || !to->awaiting_answer()) return;
        if (answer.event_stream)
            to->start_stream(http_response(std::move(answer)));
        else
            to->respond(http_response(std::move(answer)));
    };
    auto send = [this, alive = alive_, id](const std::string &event) {
        if (!*alive) return false;
        HttpConnection *to = connection(id);
        return to && to->streaming() && to->stream(event);
    };
    console_->handle(request, reply, send);
}

}  // namespace bbshost
