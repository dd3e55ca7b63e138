// config_template.cpp - the bbshost.toml that `bbshost init` writes
// (default_config_text, config_file.h).
#include <fmt/format.h>

#include "bbshost/config/config_file.h"
#include "bbshost/config/limit_keys.h"

namespace bbshost {
namespace {

// A format string: the only {} takes the list of names. A literal brace added to this text must be
// doubled.
constexpr const char *kHead = R"(# bbshost configuration. The data folder is the folder this file is in.

[modules]
# Modules to load at start-up, in order; each is <name>.so in the directory.
names = [{}]
# directory = "/usr/lib/bbshost/modules"   # default: modules/ beside the bbshost program

# Each listener serves a run of channels of one channel group; channels are
# numbered from 0 in the order of the listeners.
)";

constexpr const char *kListener = R"([[listener]]
address = "{}"
port = {}
group = {}
channels = {}

)";

// The demo's way in over SSH: `ssh -p 2222 SYSOP@127.0.0.1`.
constexpr const char *kSshListener = R"([[listener]]
kind = "ssh"
address = "{}"
port = {}
group = {}
channels = {}
# legacy_algorithms = true   # also older key exchanges, ciphers and MACs, for old clients

)";

// The demo's browser terminal: a web listener on loopback.
constexpr const char *kWebListener = R"([[listener]]
kind = "web"   # a terminal in the browser: open http://{0}:{1}/
address = "{0}"
port = {1}
group = {2}
channels = {3}
# TLS (https and wss) with a certificate and its key, read from the data
# folder; `bbshost init --tls` makes a self-signed pair for a first try.
# Without them a web listener serves loopback only: put it behind TLS.
# tls_certificate = "tls-certificate.pem"
# tls_key = "tls-key.pem"
# host_name = "bbs.example.org"   # the name browsers use, when not the address

)";

// Appended as it is, not formatted, so braces need no doubling here. It opens with a newline to
// leave a blank line after the limits. Only [clock] is live, and without keys it changes nothing.
constexpr const char *kClock = R"(
[clock]
# Start the host's clock at a given local moment and run it faster, for
# watching schedules change (the same as `bbshost run --clock --speed`):
# start = "2024-05-06 08:00:00"
# speed = 60
# The time zone of the host's clock (an IANA name); default the machine's:
# zone = "Europe/Berlin"

# Holidays: on each date the host answers the given day of the week, so that
# day's rates apply (`bbshost holiday add|list|delete` edits these entries):
# [[holiday]]
# date = "2026-12-25"
# as = "SUN"
)";

// The sysop's web console: on in the demo, offered commented out otherwise.
constexpr const char *kConsole = R"(
# The sysop's web console: who is on, rates, earnings, ledger, audit journal
# and accounts in a browser. Loopback only unless TLS is set up.
{0}[web_console]
{0}address = "127.0.0.1"
{0}port = 8081
# tls_certificate = "console.crt"   # PEM files, relative to this folder; then HTTPS only
# tls_key = "console.key"
# allow_plain = false   # true: a non-loopback address without TLS
# sysops = []           # user ids that may log in besides the sysop accounts
)";

}  // namespace

std::string default_config_text(bool demo, const std::vector<std::string> &modules) {
    std::string names;
    for (const std::string &name : modules) names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", name);
    std::string text = fmt::format(kHead, names);
    text += fmt::format(kListener, "127.0.0.1", 2323, 1, 4);
    if (demo) text += fmt::format(kListener, "127.0.0.1", 2324, 2, 4);
    if (demo) text += fmt::format(kSshListener, "127.0.0.1", 2222, 1, 4);
    if (demo) text += fmt::format(kWebListener, "127.0.0.1", 8080, 2, 4);
    text += "[limits]\n";
    const HostLimits defaults;
    for (const LimitKey &k : limit_keys())
        text += fmt::format("# {} = {}   # {} to {}: {}\n", k.key, defaults.*k.field, k.low, k.high, k.meaning);
    text += fmt::format("# {} = {}   # {}\n", kOneLogonKey, defaults.one_logon_per_user, kOneLogonMeaning);
    text += kClock;
    text += fmt::format(kConsole, demo ? "" : "# ");
    return text;
}

}  // namespace bbshost
