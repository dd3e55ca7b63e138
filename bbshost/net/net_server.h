// net_server.h - the host on the network: a listener per configured address,
// a channel for each caller, and everything that ties callers to the host's
// sessions (output, disconnect requests, menu events, out of credit).
//
//   Host host(config);
//   NetServer net(host, net_options_of(config));
//   host.run();   // until SIGINT or SIGTERM; callers are told and closed
//
// A listener of another kind than telnet (`kind = "ssh"`) has its callers'
// transport made by the kind registered under that name (caller_transport.h);
// everything after the socket is the same.
//
// Each listener serves the channels first_channel .. first_channel +
// channel_count - 1 of its configuration, all of its channel group; a caller
// gets the lowest free one. A caller is refused, with a one-line message and
// the socket closed at once (no telnet, no linger), when the descriptor
// reserve is reached, when every channel of the listener is busy, when its
// address already has max_connections_per_address connections (0: no cap), or
// while its address is held by the login throttle.
//
// A listener of another kind than telnet (kind = "web") hands its accepted
// sockets, after the descriptor and held-address checks, to its front
// (listener_front.h, NetOptions::fronts), which speaks its protocol and
// seats each caller with seat_caller: the lines-busy and per-address checks
// then, the refusal told on the caller's own line. Callers of every kind
// count against max_connections_per_address together.
//
// File descriptors: at start-up the soft limit is raised to the hard limit
// (NetOptions::raise_descriptor_limit), and the last descriptor_reserve
// descriptors below it are kept for the data files: a caller whose socket
// lands there is refused, so a flood of connections can never leave the
// database without a descriptor for its journal. Listeners accept until
// their queue is empty; the queue is the longest the system allows.
//
// Everything runs on the host's event loop thread; the password checks run
// on worker threads and answer through the loop. Callers from one address
// have at most ThrottlePolicy::checks_per_address checks running at once; the
// others wait in order (check_queue.h), told "Checking...".
//
// Console log (standard error, or NetOptions::log), one line each:
//   <time> channel <n> <user>: <event>
// for logon, logoff, turned away, out of credit, idle logoff, failed logins
// and dropped connections; <time> is the host clock's time of day. <user> is
// shown only when it names an account; an id that names none is shown
// masked ("[unknown id, 12 characters]"), so a password typed at the user id
// prompt never reaches the log. Refused callers: one line for the first
// refusal of an interval and one summary of the others (refusal_log.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/net/caller_transport.h"
#include "bbshost/net/check_queue.h"
#include "bbshost/net/listener.h"
#include "bbshost/net/login_throttle.h"
#include "bbshost/net/net_options.h"
#include "bbshost/net/password_worker.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/net/refusal_log.h"
#include "bbshost/runtime/host.h"

namespace bbshost {

class Caller;

class NetServer {
public:
    // Opens every listener of HOST's configuration and installs the front
    // end's handlers (channel output, disconnect requests, menu events, out
    // of credit) and a shutdown hook on HOST. Throws
    // NetError naming the listener when one cannot be opened (nothing stays
    // open then).
    NetServer(Host &host, NetOptions options);
    // Shuts down as at host shutdown when that has not happened yet.
    ~NetServer();
    NetServer(const NetServer &) = delete;
    NetServer &operator=(const NetServer &) = delete;

    // The port each listener is bound to, in configuration order (a port of
    // 0 in the configuration is given a free one).
    std::vector<uint16_t> ports() const;
    // The limits from now on (the host's configuration re-read): the ones a
    // connection is set up with (login_timeout, max_line_length,
    // max_subnegotiation, max_output_queue) hold for callers who connect
    // later; idle_timeout at once for every caller on, counted from the
    // caller's last input; the others (max_input_buffer, login_attempts,
    // max_connections_per_address) at their next use.
    void set_limits(const HostLimits &limits);
    // Callers connected (also those closing). A refused call is closed as it
    // is accepted and never counted.
    std::size_t caller_count() const { return callers_.size(); }
    // Real milliseconds since the caller on CHANNEL last typed; nothing when
    // no caller of this server is on it.
    std::optional<int64_t> idle_ms(int16_t channel) const;

    // Tells every caller MESSAGE, closes every connection and listener, and
    // removes the handlers. Called by the host's shutdown; idempotent.
    void shut_down(std::string_view message = "\n\nThe host is shutting down. Goodbye.\n");

    // ---- for callers ---------------------------------------------------
    Host &host() { return host_; }
    const NetOptions &options() const { return options_; }
    RealTimers &timers() { return *timers_; }
    PasswordWorker &worker() { return *worker_; }
    LoginThrottle &throttle() { return throttle_; }

    // Runs FN with the caller ID on the loop's thread, after the current
    // callbacks, if the caller still exists then.
    void later(uint64_t id, std::function<void(Caller &)> fn);
    // Caller ID from ADDRESS has typed its password: it joins ADDRESS's
    // check queue (check_queue.h), and the queue moves on at once, so the
    // caller's start_check may run before this returns. False when the
    // queue is full (nothing is counted: the caller is to be told and let go).
    bool queue_check(uint64_t id, const std::string &address);
    // Caller ID from ADDRESS is leaving: it no longer waits for a check.
    void withdraw_check(uint64_t id, const std::string &address);
    // From start_check, when caller ID's turn has come: checks PASSWORD
    // against HASH on the worker for its attempt at USER_ID from ADDRESS.
    // The attempt is pending on the user id's hold until the answer comes;
    // then a mismatch is recorded as a failure (even when the caller has
    // gone), caller ID, if still there, gets password_checked, and the next
    // check of ADDRESS may start.
    void check_login(uint64_t id, const std::string &user_id, const std::string &address, std::string hash,
                     std::string password);
    // The descriptor at and above which callers are refused.
    int descriptor_ceiling() const { return descriptor_ceiling_; }
    // The caller has given its channel back.
    void channel_released(int16_t channel);
    // The caller is done (channel released, connection closed): it is
    // destroyed once the current callbacks are over.
    void retire(uint64_t id);
    // One console log line.
    void log(int16_t channel, std::string_view user, std::string_view event) const;

    // ---- for listener fronts (listener_front.h) -------------------------
    // A socket the front of listener INDEX took from ADDRESS carries a
    // caller now, on the line MAKE_LINK makes: the caller gets a free
    // channel of the listener and counts against its address, or is told
    // on that line that every line is busy or that its address has
    // max_connections_per_address callers already, and let go.
    void seat_caller(std::size_t index, const std::string &address, const CallerTransportMaker &make_link);
    // The front refused FD from ADDRESS for REASON (DETAIL for the log): it
    // is sent BYTES and closed at once, and the refusal logged as the
    // network server's own are.
    void front_refused(int fd, const std::string &address, Refusal reason, std::string_view detail,
                       std::string_view bytes);
    const ListenerConfig &listener_config(std::size_t index) const { return listener_configs_[index]; }
    uint16_t listener_port(std::size_t index) const { return listeners_[index].port(); }

private:
    std::unique_ptr<TransportKind> make_kind(const ListenerConfig &config);
    void accept_from(std::size_t listener);
    void take(std::size_t listener, int fd, std::string address);
    int16_t free_channel_of(const ListenerConfig &config) const;
    // Sets up caller ID (counted against ADDRESS already) on CHANNEL: its
    // output, the log line; and starts it.
    void start_caller(uint64_t id, std::unique_ptr<Caller> caller, const std::string &address, int16_t channel);
    void refuse(int fd, const std::string &address, Refusal reason, std::string_view detail,
                std::string_view message, int64_t now, const ListenerFront *front = nullptr);
    // A refused caller on a line of its own (MAKE_LINK): told MESSAGE there.
    void refuse_on_line(const ListenerConfig &config, const std::string &address, const CallerTransportMaker &make_link,
                        std::string_view message);
    void arm_refusal_summary();
    // Starts the checks of ADDRESS's callers whose turn has come, or, when
    // the address is held, refuses every caller still waiting.
    void run_checks(const std::string &address);
    Caller *caller_of(uint64_t id);
    std::string user_for_log(int16_t channel, std::string_view user) const;
    Caller *caller_on(int16_t channel);
    void install_handlers();
    void remove_handlers();

    Host &host_;
    NetOptions options_;
    std::shared_ptr<int> alive_;  // posted calls run only while this lives
    std::unique_ptr<RealTimers> timers_;
    std::unique_ptr<PasswordWorker> worker_;
    LoginThrottle throttle_;
    CheckQueue checks_;
    RefusalLog refusals_;
    RealTimers::Id refusal_timer_ = 0;
    int descriptor_ceiling_ = 0;
    std::vector<Listener> listeners_;
    std::vector<ListenerConfig> listener_configs_;
    // The transport of each listener's callers; null: telnet.
    std::vector<std::unique_ptr<TransportKind>> kinds_;
    std::vector<std::unique_ptr<ListenerFront>> fronts_;  // by listener; null for telnet
    std::map<uint64_t, std::unique_ptr<Caller>> callers_;
    std::map<int16_t, uint64_t> by_channel_;
    std::map<uint64_t, std::string> counted_;      // callers counted against their address
    std::map<std::string, int> per_address_;
    uint64_t next_id_ = 1;
    bool stopped_ = false;
};

}  // namespace bbshost
