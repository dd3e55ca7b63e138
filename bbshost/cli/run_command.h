// run_command.h - `bbshost run DIR`: starts the host on a data folder and
// serves until SIGINT or SIGTERM; SIGHUP re-reads bbshost.toml.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "bbshost/runtime/host_config.h"

namespace bbshost {

struct RunOptions {
    std::optional<std::string> clock;  // --clock "YYYY-MM-DD HH:MM:SS"
    std::optional<double> speed;       // --speed N, 1 or more
    bool trace = false;                // --trace: the module's service calls on the console log
};

// FOLDER's configuration with the command line's clock: --clock starts a
// settable clock at that moment (speed 1 unless --speed); --speed alone
// speeds up the clock bbshost.toml starts. Throws CliError for a bad moment,
// a speed below 1, or --speed with no start moment anywhere.
HostConfig run_configuration(const std::filesystem::path &folder, const RunOptions &options);

// Starts the host, runs it until SIGINT or SIGTERM, shuts it down; what it
// serves and that it stopped go to the console log (host_log). SIGHUP
// re-reads FOLDER's bbshost.toml with OPTIONS (Host::reload). The calling
// thread blocks the three signals first, for good. Returns 0, or throws
// CliError naming what failed at start-up.
int run_host(const std::filesystem::path &folder, const RunOptions &options);

}  // namespace bbshost
