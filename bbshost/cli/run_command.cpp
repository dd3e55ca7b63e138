// run_command.cpp - `bbshost run DIR` (run_command.h).
#include "bbshost/cli/run_command.h"

#include <fmt/format.h>

#include <memory>

#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/folder_lock.h"
#include "bbshost/cli/program_files.h"
#include "bbshost/config/config_file.h"
#include "bbshost/core/host_core.h"
#include "bbshost/core/host_thread.h"
#include "bbshost/net/net_server.h"
#include "bbshost/console/console_server.h"
#include "bbshost/runtime/host.h"
#include "bbshost/runtime/startup_checks.h"
#include "bbshost/tools/module_tools_service.h"
#include "bbshost/web/web_front.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// With --trace the trace lines go to the console log once a host second, and
// once more after shutdown, so the trace kept never grows without bound.
void print_trace() {
    for (const std::string &line : trace_log()) host_log("trace: " + line);
    clear_trace();
}

// Each firing prints and then arms the next timer, so the chain lasts as long as the loop runs.
// The loop is held by reference and must outlive its pending timers.
void trace_every_second(EventLoop &loop) {
    loop.add_timer(1000, [&loop] {
        print_trace();
        trace_every_second(loop);
    });
}

}  // namespace

HostConfig run_configuration(const std::filesystem::path &folder, const RunOptions &options) {
    HostConfig config;
    // A named pipe or a directory in place of the configuration file is
    // refused before anything opens it for reading.
    if (std::string fault = regular_file_fault(folder / std::string(CONFIG_FILE_NAME)); !fault.empty())
        throw CliError(fault);
    try {
        config = read_host_config(folder, default_module_folder());
    } catch (const ConfigError &e) {
        throw CliError(e.what());
    }
    // The network's tables, its join and its fold are in place; the host's
    // loop does not charge into them yet, and a host that ran on host.db
    // while the sysop meant the network would split the accounts in two.
    if (config.network.enabled())
        throw CliError(fmt::format("{}/{}: [network]: this bbshost does not serve callers from a board network "
                                   "yet; remove the section to run on host.db (`bbshost network` works with it)",
                                   folder.string(), CONFIG_FILE_NAME));
    if (options.clock) {
        if (!parse_moment(*options.clock))
            throw CliError(fmt::format("--clock \"{}\": expected a moment \"YYYY-MM-DD HH:MM:SS\"", *options.clock));
        config.clock.mode = ClockMode::settable;
        config.clock.start = *options.clock;
        config.clock.speed = 1.0;
    }
    if (options.speed) {
        if (!(*options.speed >= 1.0) || *options.speed > 1e9)
            throw CliError(fmt::format("--speed {}: expected a number of at least 1", *options.speed));
        if (config.clock.mode == ClockMode::wall)
            throw CliError("--speed needs a start moment: give --clock \"YYYY-MM-DD HH:MM:SS\" "
                           "(or [clock] start in bbshost.toml)");
        config.clock.speed = *options.speed;
    }
    return config;
}

namespace {

// The web console of [web_console]; a CliError names what keeps it from
// starting (its address taken, a TLS file that does not read).
std::unique_ptr<ConsoleServer> open_console(Host &host, NetServer &net) {
    try {
        return std::make_unique<ConsoleServer>(host, net);
    } catch (const NetError &e) {
        throw CliError(fmt::format("web console: {}", e.what()));
    } catch (const std::exception &e) {
        throw CliError(fmt::format("web console: {}", e.what()));
    }
}

}  // namespace

int run_host(const std::filesystem::path &folder, const RunOptions &options) {
    // Before anything else: a SIGINT, SIGTERM or SIGHUP from here on waits
    // for the loop, which stops (or re-reads the file) once it runs, and the
    // host's threads start with the three blocked (core/host_thread.h).
    block_host_loop_signals();
    HostConfig config = run_configuration(folder, options);
    const FolderLock one_host_per_folder(folder);  // held until the host has stopped
    config.trace = options.trace;
    config.background_commits = true;
    std::unique_ptr<Host> started;
    try {
        started = std::make_unique<Host>(config);
    } catch (const HostError &e) {
        for (const std::string &line : e.trace) host_log("trace: " + line);
        throw CliError(e.what());
    }
    Host &host = *started;
    host.set_config_source(std::string(CONFIG_FILE_NAME),
                           [folder, options] { return run_configuration(folder, options); });
    try {
        log_module_findings();  // what the modules' checks find, as warnings
        NetOptions net_options = net_options_of(config);
        net_options.fronts["web"] = web_front_maker();
        NetServer net(host, net_options);
        std::unique_ptr<ConsoleServer> console;
        if (config.web_console.enabled) console = open_console(host, net);
        if (options.trace) trace_every_second(host.loop());
        host_log(fmt::format("serving {} on {} channels; stop with Ctrl-C or SIGTERM, re-read {} with SIGHUP",
                             folder.string(), channel_count, CONFIG_FILE_NAME));
        std::vector<uint16_t> ports = net.ports();
        for (size_t i = 0; i < config.listeners.size(); ++i) {
            const ListenerConfig &l = config.listeners[i];
            host_log(fmt::format("  {} {} {}   channel group {}, channels {} to {}", l.kind, l.address,
                                 i < ports.size() ? ports[i] : l.port, l.group, l.first_channel,
                                 l.first_channel + l.channel_count - 1));
            if (l.kind == "web")
                host_log(fmt::format("    in a browser: {}://{}:{}/", l.tls_certificate.empty() ? "http" : "https",
                                     l.address.find(':') != std::string::npos ? "[" + l.address + "]" : l.address,
                                     i < ports.size() ? ports[i] : l.port));
        }
        if (console) host_log(fmt::format("  web console {}", console->url()));
        if (config.clock.mode == ClockMode::settable)
            host_log(fmt::format("  host clock starts at {}, speed {}", config.clock.start, config.clock.speed));
        int signal = host.run();
        if (options.trace) print_trace();
        host_log(fmt::format("stopped{}", signal ? fmt::format(" on signal {}", signal) : ""));
    } catch (const HostError &e) {
        if (options.trace) print_trace();
        throw CliError(e.what());
    } catch (const NetError &e) {
        if (options.trace) print_trace();
        throw CliError(e.what());
    }
    return 0;
}

void add_run_command(CLI::App &run, CommandContext &context) {
    struct Values {
        std::string folder;
        RunOptions options;
        std::string clock;
        double speed = 1.0;
    };
    auto values = std::make_shared<Values>();
    run.description("start the host on a data folder; stops on SIGINT or SIGTERM");
    add_folder_argument(run, values->folder);
    CLI::Option *clock =
        run.add_option("--clock", values->clock, "start the host clock at this local moment, \"YYYY-MM-DD HH:MM:SS\"");
    CLI::Option *speed = run.add_option("--speed", values->speed, "run the host clock N times faster (N >= 1)");
    run.add_flag("--trace", values->options.trace, "print the module's host service calls on the console log (stderr)");
    run.callback([&context, values, clock, speed] {
        if (clock->count()) values->options.clock = values->clock;
        if (speed->count()) values->options.speed = values->speed;
        context.action = [values] { run_host(values->folder, values->options); };
    });
}

}  // namespace bbshost
