// limit_keys.h - the keys of the [limits] section of bbshost.toml as data:
// each key, the HostLimits field it sets, its allowed range and what it means
// (the comment `bbshost init` writes beside it).
#pragma once

#include <span>

#include "bbshost/runtime/host_config.h"

namespace bbshost {

struct LimitKey {
    const char *key;
    int HostLimits::*field;
    int low;
    int high;
    const char *meaning;
};

std::span<const LimitKey> limit_keys();

// The one [limits] key that is true or false, not a number.
inline constexpr const char *kOneLogonKey = "one_logon_per_user";
inline constexpr const char *kOneLogonMeaning =
    "a user id may be on one channel at a time; a second logon may log the first call off";

}  // namespace bbshost
