// host_config.h - everything the host is started with: the data folder, the
// channels and their groups, the network listeners, the modules to load, the
// clock and the limits on callers. The configuration file reader fills one in;
// tests build one directly. Nothing here reads a file or checks a value:
// validate_host_config() does the checking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bbshost/clock/holiday_calendar.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/runtime/web_console_config.h"

namespace bbshost {

// A run of consecutive channels that belong to one channel group.
struct ChannelRange {
    int16_t first = 0;  // first channel number of the run
    int16_t count = 0;  // channels in the run, 1 or more
    int16_t group = 0;  // the channels' group (channel_groups), 0 .. 32767
};

// A network listener: callers that connect to ADDRESS:PORT are given the
// free channels FIRST_CHANNEL .. FIRST_CHANNEL + CHANNEL_COUNT - 1, which
// belong to channel group GROUP.
struct ListenerConfig {
    std::string address = "127.0.0.1";
    uint16_t port = 2323;
    int16_t first_channel = 0;
    int16_t channel_count = 0;
    int16_t group = 0;
    int line = 0;  // where bbshost.toml gives it (0: not read from a file)
    std::string kind = "telnet";     // "telnet", "ssh", or "web": a browser terminal over HTTP and WebSocket
    bool legacy_algorithms = false;  // ssh: older key exchanges, ciphers and MACs too
    // web: TLS (https and wss) with this certificate chain and key (PEM; a
    // relative path is read from the data folder); both or neither. Without
    // them the listener must be on a loopback address.
    std::filesystem::path tls_certificate{};
    std::filesystem::path tls_key{};
    // web: the host name browsers reach the listener by; a page's WebSocket
    // whose Origin names another host is refused. Empty: the address (and
    // "localhost" on a loopback address).
    std::string host_name{};
};

// How the host's clock runs (ClockMode: host_clock.h).
struct ClockConfig {
    ClockMode mode = ClockMode::wall;
    std::string start;    // "YYYY-MM-DD HH:MM:SS" local time; settable and manual modes
    double speed = 1.0;   // settable mode: host seconds per real second, 1 or more
    std::string zone;     // IANA time zone the time of day follows; empty: the machine's
    int64_t seconds_per_read = 0;  // tests: the time of day moves on at every reading (host_clock.h)
};

// Limits on callers, for the network front end. Times are real seconds, not
// host seconds: with the host clock sped up a caller still has the same time
// to type.
struct HostLimits {
    int login_timeout = 120;          // a caller who has not logged in by then is dropped
    int idle_timeout = 900;           // a logged-on caller idle this long is logged off; 0: never
    int max_line_length = 255;        // characters of one input line
    int max_input_buffer = 4096;      // bytes received but not yet used
    int max_subnegotiation = 512;     // bytes of one telnet subnegotiation
    int max_output_queue = 262144;    // bytes queued for a caller who does not read
    int max_connections_per_address = 4;
    int login_attempts = 3;           // failed passwords before a connection is dropped
    bool one_logon_per_user = true;   // a user id may be logged on to one channel at a time
};

// How the host watches what pre-paid callers have left (charging/credit_warnings.h).
struct ChargingConfig {
    // Low-credit marks in minutes: a pre-paid caller is told once when the
    // balance falls below each (warn_minutes.h says what a list may be).
    // Empty: no warnings, no top-up notices.
    std::vector<int> warn_minutes{10, 5, 1};
};

// A host on a board network: accounts, balances, the ledger and who is on
// are kept in a shared PostgreSQL database (bbshost/network/). Without a
// database the host keeps them in host.db, as always.
struct NetworkConfig {
    std::string database;                  // libpq connection string or URI; empty: no network
    std::string host_id;                   // this host's name on the network, unique
    std::string board;                     // the board's name callers are told; empty: host_id
    std::filesystem::path password_file;   // a file holding the password only; empty: the
                                           // environment (PGPASSWORD) or none

    bool enabled() const { return !database.empty(); }
};

struct HostConfig {
    std::filesystem::path data_folder;           // the folder every data file lives in
    std::vector<ChannelRange> channels;          // when empty: the listeners' channel ranges
    std::vector<ListenerConfig> listeners;       // none: no network (tests, a console-only host)
    std::vector<std::string> modules;            // module names, e.g. "HELLO"
    std::filesystem::path module_dir;            // where <NAME>.so plug-ins are found
    ClockConfig clock;
    std::vector<Holiday> holidays;               // dates answered as another weekday
    HostLimits limits;
    ChargingConfig charging;
    WebConsoleConfig web_console;                // the sysop's web console ([web_console])
    // Modules linked into the program, by name: their init routine, used in
    // place of loading <NAME>.so.
    std::map<std::string, void (*)()> linked_modules;
    // The trace of service calls is on from start-up (host_core.h).
    bool trace = false;
    // The commits of the host's timer routines (the module's tick) run on a
    // thread of their own, so the event loop serves callers while the files
    // are synced (database.h). `bbshost run` turns it on.
    bool background_commits = false;
    NetworkConfig network;
};

// The channel ranges the host runs with: CONFIG.channels, or when that is
// empty one range per listener. Does not check them.
std::vector<ChannelRange> effective_channel_ranges(const HostConfig &config);

// Checks CONFIG. Returns an empty list when it is usable, otherwise one
// message per fault, each naming the entry and what was expected: channel
// ranges that overlap or leave a channel out, a listener whose channels or
// group do not match the channel ranges, a clock start that is not a valid
// "YYYY-MM-DD HH:MM:SS" moment, a speed below 1, a time zone the database
// does not have, a holiday that is no calendar date or weekday, a module name
// that is not a plain name, a limit below 0, low-credit marks that
// warn_minutes.h refuses, a web console web_console_faults refuses.
std::vector<std::string> validate_host_config(const HostConfig &config);

}  // namespace bbshost
