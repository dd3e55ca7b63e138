// net_options.h - what the network front end runs with: the limits on callers
// from the host configuration, the login throttle, and a few settings of its
// own.
//
// Every time here counts real seconds or milliseconds, not host seconds: a
// caller typing a password has the same time whatever speed the host clock
// runs at for a demonstration (real_timers.h).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "bbshost/net/listener_front.h"
#include "bbshost/net/login_throttle.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {

struct NetOptions {
    // login_timeout, idle_timeout (seconds; 0: no limit), max_line_length,
    // max_input_buffer, max_subnegotiation, max_output_queue (bytes),
    // max_connections_per_address (0: no limit), login_attempts.
    HostLimits limits;
    // The pauses and holds after failed logins; attempts_per_connection is
    // set from limits.login_attempts by net_options_of.
    ThrottlePolicy throttle;
    int password_threads = 2;      // Argon2id checks at once
    int escape_wait_ms = 300;      // how long a lone ESC waits for the rest of a key sequence
    int terminal_probe_ms = 1000;  // how long the answer to the ANSI cursor query is waited for
    int linger_ms = 2000;          // a closing connection's time to take its last output
    int http_request_timeout_ms = 10000;  // a web listener's client's time for one whole HTTP request
    // HTTP connections from one address a web listener holds at once before
    // they are callers (a browser loads a page over up to six); 0: no cap.
    // Callers count against max_connections_per_address as telnet ones do.
    int web_connections_per_address = 8;
    // File descriptors kept for the data files (SQLite journals, record and
    // message files): a caller whose socket would take one of the last
    // descriptor_reserve descriptors below the limit is refused and closed
    // at once. -1: an eighth of the limit, at least 64 and at most 4096.
    int descriptor_reserve = -1;
    // Raise the soft descriptor limit to the hard limit at start-up (tests
    // that run with a low limit of their own turn it off).
    bool raise_descriptor_limit = true;
    int refusal_log_interval_ms = 10000;  // at most one console line per interval for refused callers
    // Each console log line (without its line end); null: standard error.
    std::function<void(const std::string &line)> log;
    // The listener kinds other than telnet, by the name of the kind
    // (listener_front.h); a listener of a kind not here cannot be opened.
    std::map<std::string, ListenerFrontMaker> fronts;
};

// The options for CONFIG: its limits, everything else at the defaults.
NetOptions net_options_of(const HostConfig &config);

}  // namespace bbshost
