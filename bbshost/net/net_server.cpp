// net_server.cpp - listeners, channels for callers, the host's handlers, and
// shutdown.
#include "bbshost/net/net_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "bbshost/accounts/host_accounts.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/net/caller.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

namespace {

constexpr int kAcceptsPerTurn = 16;
constexpr int64_t kAcceptPauseMs = 1000;  // after the process ran out of file descriptors

}  // namespace

NetServer::NetServer(Host &host, NetOptions options)
    : host_(host), options_(std::move(options)), alive_(std::make_shared<int>(0)), throttle_(options_.throttle) {
    timers_ = std::make_unique<RealTimers>(host_.loop());
    for (const ListenerConfig &config : host_.config().listeners) {
        listeners_.emplace_back(config.address, config.port);
        listener_configs_.push_back(config);
    }
    worker_ = std::make_unique<PasswordWorker>(host_.loop(), options_.password_threads);
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        host_.loop().watch(listeners_[i].fd(), EventLoop::readable, [this, i](int, unsigned) { accept_from(i); });
    install_handlers();
    std::weak_ptr<int> alive = alive_;
    host_.on_shutdown([this, alive] {
        if (!alive.expired()) shut_down();
    });
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        log(-1, "", fmt::format("listening on {}:{} for channels {}..{} of group {}", listeners_[i].address(),
                                listeners_[i].port(), listener_configs_[i].first_channel,
                                listener_configs_[i].first_channel + listener_configs_[i].channel_count - 1,
                                listener_configs_[i].group));
}

NetServer::~NetServer() {
    if (host_.running()) shut_down();
    alive_.reset();
}

std::vector<uint16_t> NetServer::ports() const {
    std::vector<uint16_t> ports;
    for (const Listener &l : listeners_) ports.push_back(l.port());
    return ports;
}

void NetServer::install_handlers() {
    set_disconnect_handler([this](int16_t channel) {
        if (Caller *caller = caller_on(channel)) caller->host_disconnect();
        else end_session(channel);
    });
    set_menu_event_handler([this](int16_t channel, int16_t) {
        if (Caller *caller = caller_on(channel)) caller->host_menu_event();
    });
    set_out_of_credit_handler([this](int16_t channel) {
        if (Caller *caller = caller_on(channel)) caller->host_out_of_credit();
        else request_disconnect(channel);
    });
}

void NetServer::remove_handlers() {
    set_disconnect_handler(nullptr);
    set_menu_event_handler(nullptr);
    set_out_of_credit_handler(nullptr);
    for (const auto &[channel, id] : by_channel_) set_channel_output_sink(channel, nullptr);
}

void NetServer::shut_down(std::string_view message) {
    if (stopped_) return;
    stopped_ = true;
    for (const Listener &l : listeners_) host_.loop().unwatch(l.fd());
    // Callers first, while the handlers still route what their logoff says.
    std::vector<Caller *> callers;
    for (auto &[id, caller] : callers_) callers.push_back(caller.get());
    for (Caller *caller : callers) caller->shut_down(message);
    remove_handlers();
    worker_.reset();  // joins; answers still queued on the loop are dropped below
    alive_ = std::make_shared<int>(0);
    callers_.clear();
    by_channel_.clear();
    counted_.clear();
    per_address_.clear();
    listeners_.clear();
    timers_.reset();
}

// ---- accepting ----------------------------------------------------------------

void NetServer::accept_from(std::size_t index) {
    for (int i = 0; i < kAcceptsPerTurn && !stopped_; ++i) {
        std::optional<Accepted> accepted = listeners_[index].accept_one();
        if (!accepted) {
            if (const int error = listeners_[index].error()) {
                // Out of file descriptors or the like: the listener stays
                // readable, so stop watching it for a moment instead of
                // spinning.
                log(-1, "", fmt::format("cannot accept a caller: {}", std::strerror(error)));
                const int fd = listeners_[index].fd();
                host_.loop().unwatch(fd);
                timers_->add(kAcceptPauseMs, [this, index, fd] {
                    if (!stopped_)
                        host_.loop().watch(fd, EventLoop::readable, [this, index](int, unsigned) { accept_from(index); });
                });
            }
            return;
        }
        take(index, accepted->fd, std::move(accepted->address));
    }
}

int16_t NetServer::free_channel_of(const ListenerConfig &config) const {
    for (int32_t c = config.first_channel; c < int32_t(config.first_channel) + config.channel_count; ++c) {
        const auto channel = static_cast<int16_t>(c);
        if (valid_channel(channel) && session_of(channel).status == SESSION_FREE && !by_channel_.count(channel))
            return channel;
    }
    return -1;
}

void NetServer::take(std::size_t index, int fd, std::string address) {
    const ListenerConfig &config = listener_configs_[index];
    const uint64_t id = next_id_++;
    std::string refusal;
    const int cap = options_.limits.max_connections_per_address;
    const int16_t channel = free_channel_of(config);
    if (cap > 0 && per_address_[address] >= cap)
        refusal = fmt::format("\nToo many connections from your address (at most {}). Goodbye.\n", cap);
    else if (throttle_.address_held(address, RealTimers::now_ms()))
        refusal = "\nToo many failed logins from your address. Please try again later.\n";
    else if (channel < 0)
        refusal = fmt::format("\nAll {} lines are busy. Please call again later.\n", config.channel_count);

    if (!refusal.empty()) {
        log(-1, "", fmt::format("refused a caller from {}: {}", address, refusal.substr(1, refusal.size() - 2)));
        auto caller = std::make_unique<Caller>(*this, id, fd, address, int16_t(-1), config.group);
        Caller &c = *caller;
        callers_.emplace(id, std::move(caller));
        c.refuse(refusal);
        return;
    }
    auto caller = std::make_unique<Caller>(*this, id, fd, address, channel, config.group);
    Caller &c = *caller;
    callers_.emplace(id, std::move(caller));
    by_channel_[channel] = id;
    counted_[id] = address;
    ++per_address_[address];
    set_channel_output_sink(channel, [&c](int16_t, const std::string &text) { c.host_output(text); });
    log(channel, "", fmt::format("call from {}", address));
    c.start();
}

// ---- for callers ----------------------------------------------------------------

void NetServer::later(uint64_t id, std::function<void(Caller &)> fn) {
    std::weak_ptr<int> alive = alive_;
    host_.loop().post([this, alive, id, fn = std::move(fn)] {
        if (alive.expired()) return;
        const auto it = callers_.find(id);
        if (it != callers_.end()) fn(*it->second);
    });
}

std::function<void(bool)> NetServer::password_callback(uint64_t id) {
    std::weak_ptr<int> alive = alive_;
    return [this, alive, id](bool matched) {
        if (alive.expired()) return;
        const auto it = callers_.find(id);
        if (it != callers_.end()) it->second->password_checked(matched);
    };
}

void NetServer::channel_released(int16_t channel) {
    const auto it = by_channel_.find(channel);
    if (it == by_channel_.end()) return;
    by_channel_.erase(it);
}

void NetServer::retire(uint64_t id) {
    std::weak_ptr<int> alive = alive_;
    host_.loop().post([this, alive, id] {
        if (alive.expired()) return;
        const auto counted = counted_.find(id);
        if (counted != counted_.end()) {
            if (--per_address_[counted->second] <= 0) per_address_.erase(counted->second);
            counted_.erase(counted);
        }
        callers_.erase(id);
    });
}

Caller *NetServer::caller_on(int16_t channel) {
    const auto it = by_channel_.find(channel);
    if (it == by_channel_.end()) return nullptr;
    const auto caller = callers_.find(it->second);
    return caller == callers_.end() ? nullptr : caller->second.get();
}

void NetServer::log(int16_t channel, std::string_view user, std::string_view event) const {
    std::string line;
    if (channel >= 0) line += fmt::format("channel {}", channel);
    if (!user.empty()) line += (line.empty() ? "" : " ") + terminal_safe(user, 40);
    if (!line.empty()) line += ": ";
    line += terminal_safe(event, 200);
    if (options_.log)
        options_.log(format_moment(host_.loop().clock().time_of_day()) + " " + line);
    else
        host_log(line);
}

}  // namespace bbshost
