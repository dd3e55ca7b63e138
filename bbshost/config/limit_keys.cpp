// limit_keys.cpp - the [limits] keys of bbshost.toml (limit_keys.h).
#include "bbshost/config/limit_keys.h"

namespace bbshost {
namespace {

// Binds each numeric key's text to the HostLimits int member it sets, through a member pointer,
// with the lowest and highest value of its range. A new row needs an int member in HostLimits, and
// its bounds must fit an int: 64 << 20 is 67108864. Where a meaning gives 0 a special sense, low
// is 0 so that the range admits it.
const LimitKey kLimitKeys[] = {
    {"login_timeout", &HostLimits::login_timeout, 1, 86400,
     "seconds a caller has to log in before being dropped"},
    {"idle_timeout", &HostLimits::idle_timeout, 0, 604800,
     "seconds without input before a logged-on caller is logged off; 0: never"},
    {"max_line_length", &HostLimits::max_line_length, 16, 4096,
     "characters of one input line"},
    {"max_input_buffer", &HostLimits::max_input_buffer, 256, 1 << 20,
     "bytes received from a caller but not yet used"},
    {"max_subnegotiation", &HostLimits::max_subnegotiation, 16, 65536,
     "bytes of one telnet subnegotiation"},
    {"max_output_queue", &HostLimits::max_output_queue, 4096, 64 << 20,
     "bytes queued for a caller who does not read; then the caller is dropped"},
    {"max_connections_per_address", &HostLimits::max_connections_per_address, 0, 32767,
     "connections at once from one address; 0: no limit"},
    {"login_attempts", &HostLimits::login_attempts, 0, 100,
     "failed passwords before the connection is dropped; 0: no limit"},
};

}  // namespace

// The span views the static table without copying it, so it stays valid while the program runs.
std::span<const LimitKey> limit_keys() { return kLimitKeys; }

}  // namespace bbshost
