// host.h - the running host: one object that sets up every service from a
// HostConfig, starts the modules, runs the event loop until SIGINT or SIGTERM
// and shuts down cleanly; SIGHUP meanwhile re-reads the configuration.
// `bbshost run` and the tests both use it.
//
// Start-up, in this order: check the configuration; the data folder and its
// files (startup_checks.h); the clock; the channels; output routing; the
// event loop; the database (host.db); the accounts, the low-credit
// warnings (charging/credit_warnings.h) and the host's class file; the
// modules, each loaded (linked into the program, or
// <module_dir>/<NAME>.so) and started.
// Any failure undoes what was done and throws HostError with every reason.
//
// The host's services keep their state in the Host's HostContext
// (core/host_context.h). A new Host is the current one; every call into a
// Host makes it current for the call, so several can live side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/runtime/config_changes.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {

class Database;
class AccountStore;
class ClassBook;
struct Account;

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Start-up failed with the trace on: the service calls made until then.
    std::vector<std::string> trace;
};

class Host {
public:
    // Starts the host from CONFIG. Throws HostError naming what failed.
    explicit Host(HostConfig config);
    // Shuts down if not done yet.
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    const HostConfig &config() const { return config_; }
    HostContext &context() { return *context_; }
    // The host's services; REQUIRES running().
    EventLoop &loop();
    Database &database();
    AccountStore &accounts();
    ClassBook &classes();

    // Runs the event loop until SIGINT or SIGTERM (or stop()), then shuts
    // down. Returns the signal that stopped it, 0 for stop(). SIGHUP meanwhile
    // re-reads the configuration (reload). The calling thread becomes the
    // loop's thread and blocks the three signals; the host's own threads
    // block them from their start (core/host_thread.h).
    int run();
    void stop() { loop().stop(); }

    // ---- configuration read again ------------------------------------------
    // Where reload() reads the configuration: READ answers it, or throws an
    // exception whose message says why it cannot (the file NAME does not
    // parse, a value is out of range).
    void set_config_source(std::string name, std::function<HostConfig()> read);
    // Reads the configuration from the source and applies it with
    // reconfigure; one console log line says what changed and what only a
    // restart changes (config_changes.h). A configuration that cannot be
    // read or used changes nothing, and the line says why.
    void reload();
    // Applies the parts of NEXT that take effect at once (config_changes.h):
    // the limits, the holidays of the clock and the low-credit marks, after
    // a commit still running has ended; the hooks of on_reconfigure then see
    // the configuration in force. Answers what differs. Throws HostError
    // naming every fault, in one line, when NEXT is not usable (validate_host_config), with
    // nothing changed.
    ConfigChanges reconfigure(const HostConfig &next);
    // Called by reconfigure with the configuration in force, when a part
    // that takes effect at once has changed (the front end takes its limits).
    void on_reconfigure(std::function<void(const HostConfig &)> hook);

    // Called at the start of shutdown, before the modules' shutdown routines,
    // last added first (the front end tells its callers and closes).
    void on_shutdown(std::function<void()> hook);
    // Ends every session (a running form as QUIT), calls every module's
    // shutdown routine once, then closes the host's services: the files, the
    // database, the loop. Idempotent; the destructor does it too.
    void shutdown();
    bool running() const { return !shut_down_; }

    // The disk syncs made while the host served callers (from the end of
    // start-up on): on the thread that runs the host's loop (made by any
    // host that thread runs), and by the commit thread. The loop's should
    // stay 0 with background commits. Read on the loop's thread.
    // Also how often, and how long in all, the loop waited for a commit
    // still running because a routine needed the files before it had ended.
    struct SyncFigures {
        std::uint64_t on_loop = 0;
        std::uint64_t on_commit_thread = 0;
        std::uint64_t commit_waits = 0;
        std::int64_t commit_wait_us = 0;
    };
    SyncFigures sync_figures();

    // ---- users (the front end and the tests) ---------------------------
    // Logs USER on to CHANNEL and runs the modules' logon routines. Throws
    // HostError for an invalid or busy channel.
    LogonOutcome log_on(int16_t channel, const UserLogon &user);
    // The same for a stored account, which also has to afford one minute at
    // the price announced for the line (LogonCheck::balance, user_flow.h).
    LogonOutcome log_on(int16_t channel, const Account &account);
    // From the host's menu into module NAME (or number) with the words REST;
    // the input routine's result, -1 when not possible (user_flow.h).
    int16_t enter_module(int16_t channel, const std::string &name, std::string_view rest = {});
    int16_t enter_module(int16_t channel, int16_t number, std::string_view rest = {});
    // A line typed inside a module; -1 when the user is not in one.
    int16_t module_line(int16_t channel, std::string_view line);
    // The user on CHANNEL has gone (or is logged off).
    void log_off(int16_t channel);

private:
    void start();
    void start_modules();

    // Every service's state, the loop, the database and the plug-ins too.
    std::unique_ptr<HostContext> context_;
    HostConfig config_;
    std::vector<std::function<void()>> shutdown_hooks_;
    std::vector<std::function<void(const HostConfig &)>> reconfigure_hooks_;
    std::string config_name_;
    std::function<HostConfig()> read_config_;
    bool shut_down_ = false;
    std::uint64_t loop_syncs_at_start_ = 0;  // this thread's syncs when start-up ended, or run() began
};

// The channel groups of CONFIG's channel ranges, one per channel (channel c
// is entry c). REQUIRES a configuration that validate_host_config accepts.
std::vector<int16_t> channel_groups_of(const HostConfig &config);

}  // namespace bbshost
