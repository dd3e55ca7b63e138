// host_config.cpp - the channel ranges a configuration gives and the checks of
// validate_host_config.
#include "bbshost/runtime/host_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "bbshost/charging/warn_minutes.h"
#include "bbshost/clock/time_zone.h"
#include "bbshost/modules/module_registry.h"

namespace bbshost {

// Settles which channel ranges apply and checks a whole configuration without changing it. The
// validator sorts its own copy of the ranges and sweeps it once for gaps and overlaps, then looks
// up the listeners' channels in that copy. The clock, holidays, module names, limits and
// low-credit marks follow, each on its own. Faults are collected rather than thrown, so one run
// can report problems from several sections.
std::vector<ChannelRange> effective_channel_ranges(const HostConfig &config) {
    // The two sources are never merged: a single entry in channels means the listeners add no
    // ranges and are only compared with the list.
    if (!config.channels.empty()) return config.channels;
    std::vector<ChannelRange> ranges;
    for (const ListenerConfig &l : config.listeners) ranges.push_back({l.first_channel, l.channel_count, l.group});
    return ranges;
}

std::vector<std::string> validate_host_config(const HostConfig &config) {
    std::vector<std::string> faults;
    std::vector<ChannelRange> ranges = effective_channel_ranges(config);
    std::sort(ranges.begin(), ranges.end(), [](auto &a, auto &b) { return a.first < b.first; });
    int32_t next = 0;
    for (const ChannelRange &r : ranges) {
        const std::string name = fmt::format("channels {}..{}", r.first, int32_t(r.first) + r.count - 1);
        if (r.first < 0 || r.count < 1 || int32_t(r.first) + r.count > 32767) {
            faults.push_back(fmt::format("{}: a range needs a first channel of 0 or more, a count of 1 or more, "
                                         "and must end below 32767",
                                         name));
            continue;
        }
        if (r.group < 0) faults.push_back(fmt::format("{}: group {} is below 0", name, r.group));
        if (r.first < next)
            faults.push_back(fmt::format("{}: overlaps the range before it", name));
        else if (r.first > next)
            faults.push_back(fmt::format("{}: channels {}..{} belong to no range", name, next, r.first - 1));
        next = std::max<int32_t>(next, int32_t(r.first) + r.count);
    }
    for (const ListenerConfig &l : config.listeners) {
        const std::string name = fmt::format("listener {}:{}", l.address, l.port);
        if (l.channel_count < 1 || l.first_channel < 0) {
            faults.push_back(fmt::format("{}: needs a first channel of 0 or more and 1 or more channels", name));
            continue;
        }
        for (int32_t c = l.first_channel; c < int32_t(l.first_channel) + l.channel_count; ++c) {
            auto it = std::find_if(ranges.begin(), ranges.end(),
                                   [c](auto &r) { return c >= r.first && c < int32_t(r.first) + r.count; });
            if (it == ranges.end()) {
                faults.push_back(fmt::format("{}: channel {} is in no channel range", name, c));
                break;
            }
            if (it->group != l.group) {
                faults.push_back(
                    fmt::format("{}: channel {} is in group {}, the listener says {}", name, c, it->group, l.group));
                break;
            }
        }
    }
    for (const ListenerConfig &l : config.listeners) {
        const bool plain_web = l.kind == "web" && l.tls_certificate.empty();
        const bool loopback = l.address == "localhost" || l.address == "::1" || l.address.starts_with("127.");
        if (plain_web && !loopback)
            faults.push_back(fmt::format("listener {}:{}: a web listener without tls_certificate and tls_key "
                                         "serves loopback only (127.0.0.1, ::1, localhost); give it a "
                                         "certificate or put it behind a TLS proxy",
                                         l.address, l.port));
    }
    if (config.clock.mode != ClockMode::wall && !parse_moment(config.clock.start))
        faults.push_back(fmt::format("clock start \"{}\": expected a moment \"YYYY-MM-DD HH:MM:SS\"",
                                     config.clock.start));
    if (!(config.clock.speed >= 1.0) || !std::isfinite(config.clock.speed))
        faults.push_back(fmt::format("clock speed {}: expected a number of 1 or more", config.clock.speed));
    try {
        TimeZone zone(config.clock.zone);
    } catch (const std::invalid_argument &e) {
        faults.push_back(fmt::format("clock zone: {}", e.what()));
    }
    for (const Holiday &h : config.holidays) {
        if (!is_calendar_date(h.date))
            faults.push_back(fmt::format("holiday \"{}\": expected a date \"YYYY-MM-DD\"", h.date));
        if (h.as < 0 || h.as > 6)
            faults.push_back(fmt::format("holiday {}: weekday {} is not 0 (Sunday) to 6 (Saturday)", h.date, h.as));
    }
    for (const std::string &m : config.modules)
        if (!valid_module_name(m))
            faults.push_back(fmt::format("module \"{}\": expected 1 to 8 characters A-Z, 0-9 or _", m));
    const HostLimits &l = config.limits;
    for (auto [name, value] : {std::pair{"login_timeout", l.login_timeout}, {"idle_timeout", l.idle_timeout},
                               {"max_line_length", l.max_line_length}, {"max_input_buffer", l.max_input_buffer},
                               {"max_subnegotiation", l.max_subnegotiation}, {"max_output_queue", l.max_output_queue},
                               {"max_connections_per_address", l.max_connections_per_address},
                               {"login_attempts", l.login_attempts}})
        if (value < 0) faults.push_back(fmt::format("limit {} = {}: expected 0 or more", name, value));
    const std::vector<int64_t> marks(config.charging.warn_minutes.begin(), config.charging.warn_minutes.end());
    if (const std::optional<WarnMinutesFault> fault = warn_minutes_fault(marks))
        faults.push_back(fmt::format("charging warn_minutes entry {}: {}", fault->index + 1, fault->what));
    for (std::string &fault : web_console_faults(config.web_console)) faults.push_back(std::move(fault));
    return faults;
}

}  // namespace bbshost
