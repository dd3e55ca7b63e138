// refusal_log.h - console log lines for refused callers, at most one line per
// interval however many are refused.
//
// A flood of connections is refused thousands of times a second; a line for
// each would bury the console log and cost more than the refusal. The first
// refusal after a quiet interval is logged in full (reason and address); the
// ones after it within the interval are only counted, by reason, and one
// summary line says how many there were once the interval is over:
//
//   refused a caller from 10.0.0.7: too many connections from the address (at most 4)
//   refused 5123 more callers in 10 s: 5000 descriptor reserve, 123 too many connections from the address
//
// Times are milliseconds given by the caller (RealTimers::now_ms), so tests
// pass their own. The owner calls summary() when due_at() has come (a timer).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

enum class Refusal {
    descriptors,    // the descriptor reserve is reached: kept for the data files
    address_cap,    // max_connections_per_address from one address
    address_held,   // the address is held after failed logins
    lines_busy,     // every channel of the listener is taken
};
inline constexpr std::size_t kRefusalKinds = 4;

// What a refusal is called in the log: "descriptor reserve", ...
std::string_view refusal_name(Refusal reason);

class RefusalLog {
public:
    explicit RefusalLog(int64_t interval_ms = 10000) : interval_ms_(interval_ms) {}

    // A caller from ADDRESS refused for REASON (DETAIL: what the log adds,
    // e.g. "(at most 4)") at NOW. Returns the line to log now, or nothing
    // when the refusal is only counted for the next summary.
    std::optional<std::string> refused(Refusal reason, std::string_view address, std::string_view detail,
                                       int64_t now);
    // When a summary is due (a refusal was counted and not logged), the time
    // it is due; otherwise nothing.
    std::optional<int64_t> due_at() const;
    // The summary line of the refusals counted and not logged, if any and if
    // due at NOW (or EARLY: at once, at shutdown); it starts a new interval.
    // Nothing otherwise.
    std::optional<std::string> summary(int64_t now, bool early = false);

    // Refusals since the start, logged or not.
    uint64_t total() const { return total_; }

private:
    int64_t interval_ms_;
    std::optional<int64_t> interval_start_;   // when the last logged line was logged
    std::array<uint64_t, kRefusalKinds> counted_{};  // since then, not logged
    uint64_t total_ = 0;
};

}  // namespace bbshost
