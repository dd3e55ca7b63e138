// net_server.cpp - listeners, channels for callers, the host's handlers, and
// shutdown.
#include "bbshost/net/net_server.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/net/caller.h"
#include "bbshost/net/refusal_log.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

namespace {

constexpr int64_t kAcceptPauseMs = 1000;  // after the process ran out of file descriptors

// The descriptors kept for the data files when NetOptions leaves it to us.
int default_reserve(int limit) { return std::clamp(limit / 8, 64, 4096); }

// A refusal as a caller reads it: network line ends.
std::string network_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string listener_name(const ListenerConfig &config) {
    if (config.line == 0) return fmt::format("listener {}:{}", config.address, config.port);
    return fmt::format("[[listener]] at bbshost.toml line {}", config.line);
}

}  // namespace

std::unique_ptr<TransportKind> NetServer::make_kind(const ListenerConfig &config) {
    if (config.kind == "telnet") return nullptr;
    const TransportKindMaker *maker = transport_kind(config.kind);
    if (!maker) throw NetError(fmt::format("{}: this bbshost has no {} listeners", listener_name(config), config.kind));
    const std::string folder = host_.config().data_folder.string();
    try {
        return (*maker)(TransportSetting{config, folder, host_.loop(), *timers_});
    } catch (const std::exception &e) {
        throw NetError(fmt::format("{}: {}", listener_name(config), e.what()));
    }
}

NetServer::NetServer(Host &host, NetOptions options)
    : host_(host), options_(std::move(options)), alive_(std::make_shared<int>(0)), throttle_(options_.throttle),
      checks_(options_.throttle.checks_per_address, options_.throttle.waiting_checks_per_address),
      refusals_(options_.refusal_log_interval_ms) {
    // The handlers go into this host's services, whichever host is current.
    const ContextScope scope(host_.context());
    const int limit = options_.raise_descriptor_limit ? raise_descriptor_limit() : descriptor_limit();
    const int reserve = options_.descriptor_reserve >= 0 ? options_.descriptor_reserve : default_reserve(limit);
    descriptor_ceiling_ = limit > reserve ? limit - reserve : 0;
    timers_ = std::make_unique<RealTimers>(host_.loop());
    for (const ListenerConfig &config : host_.config().listeners) {
        try {
            listeners_.emplace_back(config.address, config.port);
        } catch (const NetError &e) {
            // "Address already in use" says nothing of which listener: the
            // line of bbshost.toml that asks for it does.
            if (config.line == 0) throw;
            throw NetError(fmt::format("{} ([[listener]] at bbshost.toml line {})", e.what(), config.line));
        }
        listener_configs_.push_back(config);
        // A kind a front serves (options_.fronts) has no transport kind of its own.
        kinds_.push_back(options_.fronts.count(config.kind) ? nullptr : make_kind(config));
    }
    for (std::size_t i = 0; i < listener_configs_.size(); ++i) {
        const ListenerConfig &config = listener_configs_[i];
        if (config.kind == "telnet" || kinds_[i]) {
            fronts_.push_back(nullptr);
            continue;
        }
        const auto maker = options_.fronts.find(config.kind);
        if (maker == options_.fronts.end())
            throw NetError(fmt::format("listener {}:{}: this program does not serve {} listeners", config.address,
                                       config.port, config.kind));
        fronts_.push_back(maker->second(*this, i, config));
    }
    worker_ = std::make_unique<PasswordWorker>(host_.loop(), options_.password_threads);
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        host_.loop().watch(listeners_[i].fd(), EventLoop::readable, [this, i](int, unsigned) { accept_from(i); });
    install_handlers();
    std::weak_ptr<int> alive = alive_;
    host_.on_shutdown([this, alive] {
        if (!alive.expired()) shut_down();
    });
    host_.on_reconfigure([this, alive](const HostConfig &config) {
        if (!alive.expired()) set_limits(config.limits);
    });
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        log(-1, "", fmt::format("listening on {}:{} for channels {}..{} of group {}{}", listeners_[i].address(),
                                listeners_[i].port(), listener_configs_[i].first_channel,
                                listener_configs_[i].first_channel + listener_configs_[i].channel_count - 1,
                                listener_configs_[i].group,
                                fronts_[i]  ? " (" + listener_configs_[i].kind + ")"
                                : kinds_[i] ? " (" + kinds_[i]->description() + ")"
                                            : std::string()));
    log(-1, "", fmt::format("file descriptor limit {}, {} kept for the data files: callers are refused from "
                            "descriptor {} on",
                            limit, limit - descriptor_ceiling_, descriptor_ceiling_));
}

NetServer::~NetServer() {
    const ContextScope scope(host_.context());
    if (host_.running()) shut_down();
    alive_.reset();
}

void NetServer::set_limits(const HostLimits &limits) {
    const bool idle_changed = limits.idle_timeout != options_.limits.idle_timeout;
    options_.limits = limits;
    options_.throttle.attempts_per_connection = limits.login_attempts;
    throttle_.set_attempts_per_connection(limits.login_attempts);
    if (idle_changed)
        for (auto &[id, caller] : callers_) caller->idle_limit_changed();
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
    // A commit still running ends first: the callers get its output (and
    // what waited for it) before they are told the host stops.
    if (host_.running()) host_.database().settle();
    for (const Listener &l : listeners_) host_.loop().unwatch(l.fd());
    if (refusal_timer_ != 0) timers_->cancel(refusal_timer_);
    refusal_timer_ = 0;
    if (std::optional<std::string> line = refusals_.summary(RealTimers::now_ms(), true)) log(-1, "", *line);
    // Callers first, while the handlers still route what their logoff says.
    std::vector<Caller *> callers;
    for (auto &[id, caller] : callers_) callers.push_back(caller.get());
    for (Caller *caller : callers) caller->shut_down(message);
    for (const std::unique_ptr<ListenerFront> &front : fronts_)
        if (front) front->shut_down();
    remove_handlers();
    worker_.reset();  // joins; answers still queued on the loop are dropped below
    alive_ = std::make_shared<int>(0);
    callers_.clear();
    by_channel_.clear();
    counted_.clear();
    per_address_.clear();
    checks_.clear();
    fronts_.clear();
    listeners_.clear();
    kinds_.clear();
    timers_.reset();
}

// ---- accepting ----------------------------------------------------------------

void NetServer::accept_from(std::size_t index) {
    // Until the queue is empty; at most a queue's worth per turn, so a flood
    // that never pauses still lets the loop go round.
    const int most = std::max(listeners_[index].backlog(), 1);
    for (int i = 0; i < most && !stopped_; ++i) {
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
    const int64_t now = RealTimers::now_ms();
    // The lowest free descriptor is the one accepted, so a socket at the
    // ceiling or above means every descriptor below it is taken: the rest is
    // kept for the data files, and this caller is let go at once.
    const ListenerFront *front = fronts_[index].get();
    if (fd >= descriptor_ceiling_) {
        refuse(fd, address, Refusal::descriptors, "", "\nThe host is busy. Please call again later.\n", now, front);
        return;
    }
    if (front) {
        // The caller's own checks come when the front seats it.
        if (throttle_.address_held(address, now)) {
            refuse(fd, address, Refusal::address_held, "",
                   "\nToo many failed logins from your address. Please try again later.\n", now, front);
            return;
        }
        fronts_[index]->take(fd, std::move(address));
        return;
    }
    const int cap = options_.limits.max_connections_per_address;
    if (cap > 0) {
        const auto counted = per_address_.find(address);
        if (counted != per_address_.end() && counted->second >= cap) {
            refuse(fd, address, Refusal::address_cap, fmt::format("(at most {})", cap),
                   fmt::format("\nToo many connections from your address (at most {}). Goodbye.\n", cap), now);
            return;
        }
    }
    if (throttle_.address_held(address, now)) {
        refuse(fd, address, Refusal::address_held, "",
               "\nToo many failed logins from your address. Please try again later.\n", now);
        return;
    }
    const int16_t channel = free_channel_of(config);
    if (channel < 0) {
        refuse(fd, address, Refusal::lines_busy, fmt::format("({} of {}:{})", config.channel_count, config.address,
                                                             listeners_[index].port()),
               fmt::format("\nAll {} lines are busy. Please call again later.\n", config.channel_count), now);
        return;
    }
    const uint64_t id = next_id_++;
    ++per_address_[address];
    start_caller(id, std::make_unique<Caller>(*this, id, fd, address, channel, config.group, kinds_[index].get()),
                 address, channel);
}

void NetServer::start_caller(uint64_t id, std::unique_ptr<Caller> caller, const std::string &address,
                             int16_t channel) {
    Caller &c = *caller;
    callers_.emplace(id, std::move(caller));
    counted_[id] = address;
    by_channel_[channel] = id;
    set_channel_output_sink(channel, [&c](int16_t, const std::string &text) { c.host_output(text); });
    log(channel, "", fmt::format("call from {}", address));
    c.start();
}

void NetServer::front_refused(int fd, const std::string &address, Refusal reason, std::string_view detail,
                              std::string_view bytes) {
    close_refused(fd, bytes);
    if (std::optional<std::string> line = refusals_.refused(reason, address, detail, RealTimers::now_ms()))
        log(-1, "", *line);
    arm_refusal_summary();
}

void NetServer::seat_caller(std::size_t index, const std::string &address, const CallerTransportMaker &make_link) {
    if (stopped_) return;
    const ListenerConfig &config = listener_configs_[index];
    const int64_t now = RealTimers::now_ms();
    const int cap = options_.limits.max_connections_per_address;
    const auto counted = per_address_.find(address);
    const auto refused = [&](Refusal reason, const std::string &detail, const std::string &message) {
        if (std::optional<std::string> line = refusals_.refused(reason, address, detail, now)) log(-1, "", *line);
        arm_refusal_summary();
        refuse_on_line(config, address, make_link, message);
    };
    if (cap > 0 && counted != per_address_.end() && counted->second >= cap) {
        refused(Refusal::address_cap, fmt::format("(at most {})", cap),
                fmt::format("\nToo many connections from your address (at most {}). Goodbye.\n", cap));
        return;
    }
    const int16_t channel = free_channel_of(config);
    if (channel < 0) {
        refused(Refusal::lines_busy,
                fmt::format("({} of {}:{})", config.channel_count, config.address, listeners_[index].port()),
                fmt::format("\nAll {} lines are busy. Please call again later.\n", config.channel_count));
        return;
    }
    const uint64_t id = next_id_++;
    ++per_address_[address];
    start_caller(id, std::make_unique<Caller>(*this, id, make_link, address, channel, config.group), address,
                 channel);
}

void NetServer::refuse_on_line(const ListenerConfig &config, const std::string &address,
                               const CallerTransportMaker &make_link, std::string_view message) {
    // A caller object without a channel: it is told MESSAGE, closes, and is
    // retired; like every caller object it counts against its address until
    // then.
    const uint64_t id = next_id_++;
    auto caller = std::make_unique<Caller>(*this, id, make_link, address, int16_t{-1}, config.group);
    Caller &c = *caller;
    callers_.emplace(id, std::move(caller));
    counted_[id] = address;
    ++per_address_[address];
    c.refuse(message);
}

void NetServer::refuse(int fd, const std::string &address, Refusal reason, std::string_view detail,
                       std::string_view message, int64_t now, const ListenerFront *front) {
    // No telnet, no caller object, no linger: a refused call holds no
    // descriptor past this line, however many of them come.
    close_refused(fd, front ? front->refusal(message) : network_text(message));
    if (std::optional<std::string> line = refusals_.refused(reason, address, detail, now)) log(-1, "", *line);
    arm_refusal_summary();
}

void NetServer::arm_refusal_summary() {
    const std::optional<int64_t> due = refusals_.due_at();
    if (!due || refusal_timer_ != 0) return;
    const int64_t wait = std::max<int64_t>(*due - RealTimers::now_ms(), 1);
    refusal_timer_ = timers_->add(wait, [this] {
        refusal_timer_ = 0;
        if (std::optional<std::string> line = refusals_.summary(RealTimers::now_ms())) log(-1, "", *line);
        arm_refusal_summary();
    });
}

// ---- for callers ----------------------------------------------------------------

bool NetServer::queue_check(uint64_t id, const std::string &address) {
    if (!checks_.join(address, id)) return false;
    run_checks(address);
    return true;
}

void NetServer::withdraw_check(uint64_t id, const std::string &address) { checks_.withdraw(address, id); }

void NetServer::run_checks(const std::string &address) {
    const int64_t now = RealTimers::now_ms();
    if (throttle_.address_held(address, now)) {
        // Held by the answers that just came: the callers still waiting are
        // told so, as they would be had they called a moment later.
        for (uint64_t id : checks_.take_waiting(address))
            if (Caller *caller = caller_of(id)) caller->refuse_held_address();
        return;
    }
    while (std::optional<uint64_t> id =
               checks_.next(address, throttle_.address_room(address, checks_.running(address), now))) {
        Caller *caller = caller_of(*id);
        // A caller that left before its turn had no check: its place is free.
        if (!caller || !caller->start_check()) checks_.finished(address);
    }
}

void NetServer::check_login(uint64_t id, const std::string &user_id, const std::string &address, std::string hash,
                            std::string password) {
    throttle_.begin_check(user_id);
    std::weak_ptr<int> alive = alive_;
    worker_->check(std::move(hash), std::move(password), [this, alive, id, user_id, address](bool matched) {
        if (alive.expired()) return;
        // Counted whether or not the caller is still there: hanging up after
        // sending a guess does not take it off the holds.
        throttle_.end_check(user_id);
        if (!matched) throttle_.record_failure(user_id, address, RealTimers::now_ms());
        if (Caller *caller = caller_of(id)) caller->password_checked(matched);
        checks_.finished(address);
        run_checks(address);
    });
}

std::optional<int64_t> NetServer::idle_ms(int16_t channel) const {
    const auto on = by_channel_.find(channel);
    if (on == by_channel_.end()) return std::nullopt;
    const auto caller = callers_.find(on->second);
    if (caller == callers_.end() || caller->second->leaving()) return std::nullopt;
    return RealTimers::now_ms() - caller->second->last_input_ms();
}

void NetServer::later(uint64_t id, std::function<void(Caller &)> fn) {
    std::weak_ptr<int> alive = alive_;
    host_.loop().post([this, alive, id, fn = std::move(fn)] {
        if (alive.expired()) return;
        const auto it = callers_.find(id);
        if (it != callers_.end()) fn(*it->second);
    });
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

Caller *NetServer::caller_of(uint64_t id) {
    const auto it = callers_.find(id);
    return it == callers_.end() ? nullptr : it->second.get();
}

Caller *NetServer::caller_on(int16_t channel) {
    const auto it = by_channel_.find(channel);
    if (it == by_channel_.end()) return nullptr;
    const auto caller = callers_.find(it->second);
    return caller == callers_.end() ? nullptr : caller->second.get();
}

std::string NetServer::user_for_log(int16_t channel, std::string_view user) const {
    if (user.empty()) return {};
    // The user logged on at CHANNEL, as the session has it.
    if (valid_channel(channel) && session_of(channel).status >= SESSION_MENU) {
        const AccountRecord &record = account_record_of(channel);
        if (user == std::string_view(record.user_id, strnlen(record.user_id, sizeof record.user_id)))
            return terminal_safe(user, 40);
    }
    // Typed at the prompt: shown only when it names an account, so a
    // password typed as a user id never reaches the log.
    try {
        if (const std::optional<Account> account = host_.accounts().find(user))
            return terminal_safe(account->user_id, 40);
    } catch (const std::exception &) {
        // The account store cannot answer: the id stays masked.
    }
    return fmt::format("[unknown id, {} character{}]", user.size(), user.size() == 1 ? "" : "s");
}

void NetServer::log(int16_t channel, std::string_view user, std::string_view event) const {
    std::string line;
    if (channel >= 0) line += fmt::format("channel {}", channel);
    if (!user.empty()) line += (line.empty() ? "" : " ") + user_for_log(channel, user);
    if (!line.empty()) line += ": ";
    line += terminal_safe(event, 200);
    if (options_.log)
        options_.log(format_moment(host_.loop().clock().time_of_day()) + " " + line);
    else
        host_log(line);
}

}  // namespace bbshost
