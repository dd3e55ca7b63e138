// warn_minutes.h - what a list of low-credit marks ([charging] warn_minutes
// in bbshost.toml, ChargingConfig in host_config.h) may be: whole minutes
// from 1 to WARN_MINUTES_MAX, at most WARN_MARKS_MAX of them, no two alike.
// An empty list is allowed (it turns the warnings off).
//
// One rule for both readers of the list: the configuration file (which adds
// the file and line of the faulty entry) and validate_host_config (for a
// configuration built in code). Header only, so the configuration reader
// needs no link to the charging library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

namespace bbshost {

inline constexpr int WARN_MARKS_MAX = 8;        // marks in one list
inline constexpr int WARN_MINUTES_MAX = 1440;   // a day: the longest mark

struct WarnMinutesFault {
    std::size_t index;  // the entry at fault (for too many: the first one too many)
    std::string what;   // what was expected and what was found
};

// The first fault of MINUTES, or nothing when the list is usable.
inline std::optional<WarnMinutesFault> warn_minutes_fault(std::span<const int64_t> minutes) {
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        if (i == static_cast<std::size_t>(WARN_MARKS_MAX))
            return WarnMinutesFault{i, fmt::format("expected at most {} marks, found {}", WARN_MARKS_MAX,
                                                   minutes.size())};
        const int64_t m = minutes[i];
        if (m < 1 || m > WARN_MINUTES_MAX)
            return WarnMinutesFault{i, fmt::format("expected whole minutes from 1 to {}, found {}",
                                                   WARN_MINUTES_MAX, m)};
        for (std::size_t j = 0; j < i; ++j)
            if (minutes[j] == m)
                return WarnMinutesFault{i, fmt::format("{} minutes is given twice; each mark once", m)};
    }
    return std::nullopt;
}

}  // namespace bbshost
