// rates_command.h - `bbshost rates DIR` and `bbshost rates check DIR`: what
// the folder's modules charge, and what their checks find.
//
// Both start the host on the folder as `bbshost run` would, without a
// network, with the host clock stopped at the moment asked for: each module
// starts as it would then (its start-up resolution of what is in force), and
// its tariff and check routines (host_module_tools.h) answer for that moment.
// The host is shut down again before the command returns; nothing is
// written to the folder. A host running on the folder meanwhile is not
// disturbed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bbshost/cli/cli.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/runtime/host.h"

namespace bbshost {

struct RatesOptions {
    std::optional<int16_t> group;            // --group: only this channel group
    std::optional<std::string> class_name;   // --class: the price for this class
    std::optional<std::string> at;           // --at "YYYY-MM-DD HH:MM" (default: now)
    std::optional<int64_t> cost;             // --cost MINUTES: a call from --at
    std::optional<std::filesystem::path> png;  // --png FILE: the grids as a picture
};

// The grids of every channel group the configuration serves (or --group),
// with the price and the cost for --class, and the picture. Throws CliError
// naming what failed: a moment that is not one, --cost without --class, a
// class the folder does not hold, no module offering a tariff, a tariff
// that could not be taken, a picture that could not be written.
void rates_report(const std::filesystem::path &folder, const RatesOptions &options, CliIo &io);

// Each module's findings, one a line, then how many there were.
void rates_check(const std::filesystem::path &folder, CliIo &io);

// The local time now, to the minute.
CivilTime this_minute();
// The host on FOLDER, without a network, its clock stopped at AT: its
// modules started, their record files open on its database. Throws CliError
// naming what failed.
std::unique_ptr<Host> tool_host(const std::filesystem::path &folder, const CivilTime &at);

}  // namespace bbshost
