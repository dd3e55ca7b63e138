// config_changes.cpp - the parts a re-read configuration changes
// (config_changes.h).
#include "bbshost/runtime/config_changes.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace bbshost {
namespace {

// The [limits] keys of HostLimits' numbers, in the file's order.
constexpr std::pair<const char *, int HostLimits::*> kLimits[] = {
    {"login_timeout", &HostLimits::login_timeout},
    {"idle_timeout", &HostLimits::idle_timeout},
    {"max_line_length", &HostLimits::max_line_length},
    {"max_input_buffer", &HostLimits::max_input_buffer},
    {"max_subnegotiation", &HostLimits::max_subnegotiation},
    {"max_output_queue", &HostLimits::max_output_queue},
    {"max_connections_per_address", &HostLimits::max_connections_per_address},
    {"login_attempts", &HostLimits::login_attempts},
};

auto listener_fields(const ListenerConfig &l) {
    return std::tie(l.kind, l.address, l.port, l.first_channel, l.channel_count, l.group, l.legacy_algorithms,
                    l.tls_certificate, l.tls_key, l.host_name);
}
auto range_fields(const ChannelRange &r) { return std::tie(r.first, r.count, r.group); }

template <class T, class Fields>
bool same_list(const std::vector<T> &a, const std::vector<T> &b, Fields fields) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](const T &x, const T &y) { return fields(x) == fields(y); });
}

// A date given twice counts with its last entry, as the calendar keeps it.
std::set<std::pair<std::string, int>> holiday_set(const std::vector<Holiday> &holidays) {
    HolidayCalendar calendar;
    calendar.set(holidays);
    std::set<std::pair<std::string, int>> set;
    for (const Holiday &h : calendar.holidays()) set.emplace(h.date, h.as);
    return set;
}

std::string listed(const std::vector<std::string> &parts) {
    std::string text;
    for (const std::string &p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
}

}  // namespace

ConfigChanges config_changes(const HostConfig &running, const HostConfig &next) {
    ConfigChanges c;
    const auto restart_if = [&](bool differs, const char *part) {
        if (differs) c.need_restart.emplace_back(part);
    };
    restart_if(running.modules != next.modules, "[modules] names");
    restart_if(running.module_dir != next.module_dir, "[modules] directory");
    restart_if(!same_list(running.listeners, next.listeners, listener_fields), "[[listener]]");
    restart_if(!same_list(running.channels, next.channels, range_fields), "[[channels]]");

    for (const auto &[key, field] : kLimits)
        if (running.limits.*field != next.limits.*field) c.applied.push_back(fmt::format("[limits] {}", key));
    if (running.limits.one_logon_per_user != next.limits.one_logon_per_user)
        c.applied.emplace_back("[limits] one_logon_per_user");

    restart_if(running.clock.mode != next.clock.mode || running.clock.start != next.clock.start, "[clock] start");
    restart_if(running.clock.speed != next.clock.speed, "[clock] speed");
    restart_if(running.clock.zone != next.clock.zone, "[clock] zone");
    const WebConsoleConfig &was = running.web_console, &now = next.web_console;
    restart_if(was.enabled != now.enabled || was.address != now.address || was.port != now.port ||
                   was.tls_certificate != now.tls_certificate || was.tls_key != now.tls_key ||
                   was.allow_plain != now.allow_plain || was.sysops != now.sysops,
               "[web_console]");

    if (holiday_set(running.holidays) != holiday_set(next.holidays)) c.applied.emplace_back("[[holiday]]");
    const std::set<int> marks(running.charging.warn_minutes.begin(), running.charging.warn_minutes.end());
    const std::set<int> next_marks(next.charging.warn_minutes.begin(), next.charging.warn_minutes.end());
    if (marks != next_marks) c.applied.emplace_back("[charging] warn_minutes");
    return c;
}

HostConfig with_live_parts(const HostConfig &running, const HostConfig &next) {
    HostConfig config = running;
    config.limits = next.limits;
    config.holidays = next.holidays;
    config.charging = next.charging;
    return config;
}

std::string changes_line(const std::string &name, const ConfigChanges &changes) {
    if (changes.applied.empty() && changes.need_restart.empty()) return name + " re-read: nothing changed";
    std::string line = name + " re-read: ";
    line += changes.applied.empty() ? "nothing to change now" : "in effect now: " + listed(changes.applied);
    if (!changes.need_restart.empty())
        line += "; only a restart changes (the running values stay): " + listed(changes.need_restart);
    return line;
}

}  // namespace bbshost
