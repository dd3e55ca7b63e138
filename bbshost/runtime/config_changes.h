// config_changes.h - what a configuration read again (SIGHUP) changes in a
// running host, part by part, named as bbshost.toml names it.
//
// Parts that take effect at once: every [limits] key, the [[holiday]]
// entries and [charging] warn_minutes. Parts that only a restart changes:
// [[listener]] and [[channels]] (sockets and the session table are made at
// start-up), [modules] names and directory (modules are loaded and started
// once), and [clock] start, speed and zone (a new clock would move host
// time under every timer, and a new zone the time of day and the ledger's
// times backwards or forwards). The data folder is the one the file is in,
// and the options of the command line (--clock, --speed, --trace) are read
// with it, so neither changes.
#pragma once

#include <string>
#include <vector>

#include "bbshost/runtime/host_config.h"

namespace bbshost {

struct ConfigChanges {
    std::vector<std::string> applied;       // parts that differ and take effect at once
    std::vector<std::string> need_restart;  // parts that differ and keep their running values
};

// The parts in which NEXT differs from RUNNING, in the file's order ("[limits]
// idle_timeout", "[[holiday]]", "[[listener]]", ...). Holidays and low-credit
// marks count as changed only when the set of them differs, not their order.
ConfigChanges config_changes(const HostConfig &running, const HostConfig &next);

// RUNNING with the parts of NEXT that take effect at once.
HostConfig with_live_parts(const HostConfig &running, const HostConfig &next);

// The console log line for CHANGES of the file NAME, e.g.
//   bbshost.toml re-read: in effect now: [limits] idle_timeout, [[holiday]];
//   only a restart changes: [[listener]]
// or "bbshost.toml re-read: nothing changed".
std::string changes_line(const std::string &name, const ConfigChanges &changes);

}  // namespace bbshost
