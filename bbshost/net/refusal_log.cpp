// refusal_log.cpp - the counting and the lines of RefusalLog.
#include "bbshost/net/refusal_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace bbshost {

// Turns a run of refusals into few log lines. refused() returns a line for the first refusal after
// a quiet interval and otherwise counts it by reason; due_at() then gives the time from which
// summary() reports and clears those counts. Nothing here runs a timer, so the owner must ask for
// the summary.
std::string_view refusal_name(Refusal reason) {
    switch (reason) {
    case Refusal::descriptors: return "descriptor reserve";
    case Refusal::address_cap: return "too many connections from the address";
    case Refusal::address_held: return "address held after failed logins";
    case Refusal::lines_busy: return "all lines busy";
    }
    return "refused";
}

std::optional<std::string> RefusalLog::refused(Refusal reason, std::string_view address, std::string_view detail,
                                               int64_t now) {
    ++total_;
    const bool quiet = !interval_start_ || now - *interval_start_ >= interval_ms_;
    // Counts still waiting after the interval's end take this refusal into their summary;
    // restarting here would falsify its elapsed time.
    if (quiet && !due_at()) {
        interval_start_ = now;
        return fmt::format("refused a caller from {}: {}{}{}", address, refusal_name(reason),
                           detail.empty() ? "" : " ", detail);
    }
    ++counted_[static_cast<std::size_t>(reason)];
    return std::nullopt;
}

std::optional<int64_t> RefusalLog::due_at() const {
    if (!interval_start_) return std::nullopt;
    for (uint64_t n : counted_)
        if (n > 0) return *interval_start_ + interval_ms_;
    return std::nullopt;
}

std::optional<std::string> RefusalLog::summary(int64_t now, bool early) {
    const std::optional<int64_t> due = due_at();
    if (!due || (now < *due && !early)) return std::nullopt;
    const uint64_t all = std::accumulate(counted_.begin(), counted_.end(), uint64_t{0});
    // Rounded up to whole seconds, at least 1: 10001 ms gives 11, 0 ms gives 1.
    std::string line = fmt::format("refused {} more caller{} in {} s:", all, all == 1 ? "" : "s",
                                   std::max<int64_t>((now - *interval_start_ + 999) / 1000, 1));
    const char *separator = " ";
    for (std::size_t i = 0; i < counted_.size(); ++i) {
        if (counted_[i] == 0) continue;
        line += fmt::format("{}{} {}", separator, counted_[i], refusal_name(static_cast<Refusal>(i)));
        separator = ", ";
    }
    counted_.fill(0);
    // A summary opens a new interval too: at 10000 ms, a refusal 2000 ms later is counted, not
    // logged.
    interval_start_ = now;
    return line;
}

}  // namespace bbshost
