// net_options.cpp - the front end's options from a host configuration.
#include "bbshost/net/net_options.h"

namespace bbshost {

NetOptions net_options_of(const HostConfig &config) {
    NetOptions options;
    options.limits = config.limits;
    options.throttle.attempts_per_connection = config.limits.login_attempts;
    return options;
}

}  // namespace bbshost
