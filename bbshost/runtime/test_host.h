// test_host.h - a whole host in a test: a fresh data folder in a temporary
// directory, the modules linked into the test binary, the manual clock at a
// chosen moment, and no network. Channels are driven directly: log a user on,
// enter a module, send lines, move the clock on (running the timers), read
// what each channel was sent. Each TestHost is a host of its own: several can
// run side by side in one test.
//
// Part of the test-host library (bbshost_test_host), which the bbshost
// program does not link.
//
//   extern "C" void _INIT__RATES(void);
//   TestHost host({.modules = {{"RATES", _INIT__RATES}}});
//   host.log_on(0, {.user_id = "SYSOP", .sysop = true, .rate_console = true});
//   host.enter_module(0, "RATES");
//   host.send_line(0, "R L");
//   std::string screen = host.take_output(0);
//   host.advance(15);   // timers due in the next 15 seconds run
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bbs/host_session.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/runtime/host.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/runtime/trace_capture.h"

namespace bbshost {

struct TestClass {
    std::string name{};
    bool post_paid = false;
};

struct TestHostOptions {
    // Modules by name and init routine, started in this order.
    std::vector<std::pair<std::string, InitRoutine>> modules{};
    // Modules loaded as plug-ins, <module_dir>/<NAME>.so, started after the
    // linked ones.
    std::vector<std::string> plugins{};
    std::filesystem::path module_dir{};
    // The manual clock's start moment.
    std::string start = "2024-03-04 12:00:00";  // a Monday
    // The clock's time zone: UTC unless a test asks for a real one, so that
    // no test depends on the machine's zone.
    std::string zone = "UTC";
    // Holidays ([[holiday]] of bbshost.toml).
    std::vector<Holiday> holidays{};
    // The time of day moves on by this many seconds at every reading
    // (host_clock.h); 0: it does not.
    int64_t seconds_per_read = 0;
    // Channels 0-3 in group 1, 4-7 in group 2.
    std::vector<ChannelRange> channels = {{0, 4, 1}, {4, 4, 2}};
    // The classes of the host's class file.
    std::vector<TestClass> classes = {{"USER", false}, {"SYSOP", false}, {"POSTPAID", true}};
    // Where each module's description <NAME>.MDF, and the message file it
    // names, are copied from when they are there; empty: the source tree's
    // data folder.
    std::filesystem::path source_data{};
    // Extra files put into the data folder before start-up (name, contents),
    // e.g. a changed message file.
    std::vector<std::pair<std::string, std::string>> files{};
    // Start-up runs with the service trace on.
    bool trace = false;
    // The tick's commits run on the commit thread, as under `bbshost run`.
    bool background_commits = false;
    // Keep the data folder after the test (for looking at it).
    bool keep_folder = false;
    // [charging]: the low-credit marks (empty: no warnings).
    ChargingConfig charging{};
};

struct TestUser {
    std::string user_id = "USER1";
    std::string class_name = "USER";
    bool sysop = false;         // SESSION_FLAG_SYSOP
    bool rate_console = false;  // ACCOUNT_FLAG_RATE_CONSOLE
    int16_t account_word = 0;
    int64_t credits = 100000;   // the account's balance when it is made
};

// Makes a data folder at FOLDER (which must not exist) as `bbshost init`
// would, without the configuration and with no sysop: for each of MODULES
// whose description (<NAME>.MDF) SOURCE_DATA holds, the description and its
// message file copied and the record files it declares made (empty); host.db
// with the account tables, CLASSES.DAT with CLASSES. Throws on failure.
void make_test_data_folder(const std::filesystem::path &folder, const std::filesystem::path &source_data,
                           const std::vector<std::string> &modules, const std::vector<TestClass> &classes);

// The source tree's data folder, where the shipped module files are.
std::filesystem::path source_tree_data_folder();

class TestHost {
public:
    // Makes the folder and starts the host. Throws HostError when start-up
    // fails (the folder is removed again).
    explicit TestHost(TestHostOptions options = {});
    ~TestHost();
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    Host &host() { return *host_; }
    const std::filesystem::path &data_folder() const { return folder_; }

    // Logs USER on to CHANNEL (making its account when it does not exist).
    LogonOutcome log_on(int16_t channel, const TestUser &user = {});
    // Into module NAME (default: the first one) from the host's menu.
    int16_t enter_module(int16_t channel, const std::string &name = {}, std::string_view rest = {});
    // A line inside a module: the input routine's result, -1 when not inside.
    int16_t send_line(int16_t channel, std::string_view line);
    void log_off(int16_t channel);

    // Moves the host clock on by SECONDS, running every timer due meanwhile;
    // then waits (a short while) for the fold of the charges synced so far
    // into host.db, for a test that reads host.db as another process.
    void advance(int64_t seconds);
    // Waits for a commit still running on the commit thread and ends its
    // routine (background_commits); no effect when none runs. Then waits for
    // the fold as advance does.
    void settle();

    // Everything sent to CHANNEL since the last take (flushed output only).
    std::string take_output(int16_t channel);
    // Output printed for CHANNEL but not flushed yet.
    std::string pending(int16_t channel);

    SessionRecord &session(int16_t channel);
    AccountRecord &account(int16_t channel);
    // The stored balance of USER_ID; -1 when there is no such account.
    int64_t balance(const std::string &user_id);

    // The host's service trace, captured (trace_capture.h): on, or off with
    // what was traced kept; take_trace hands out the lines and empties it.
    void trace(bool on);
    std::vector<std::string> take_trace();

    // Shuts the host down now (the modules' shutdown routines run).
    void shutdown();

private:
    TempFolder root_;
    std::filesystem::path folder_;  // the data folder, inside root_
    std::unique_ptr<Host> host_;
    std::unique_ptr<TraceCapture> trace_;
};

}  // namespace bbshost
