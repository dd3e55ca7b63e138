// net_test_host.h - the whole host on the network for end-to-end tests: a
// data folder made as `bbshost init --demo` makes it, the module linked in,
// the manual clock, two listeners on 127.0.0.1 with ephemeral ports
// (listener 0: channels 0-1, group 1; listener 1: channels 2-3, group 2;
// with ssh_channels an ssh listener 2 after them, group 1),
// and the console log kept for the test.
//
// The tests drive the loop themselves: pump_until turns it, polls the
// clients, and gives up after a time-out, so no test can hang.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/console/console_server.h"
#include "bbshost/net/net_server.h"
#include "bbshost/runtime/host.h"
#include "bbshost/core/temp_folder.h"
#include "telnet_client.h"

namespace bbshost::test {

// A plug-in module added to the data folder: NAME.so of the plug-in folder,
// and NAME.MDF and the message file it names copied from FOLDER.
struct PluginModule {
    std::string name;
    std::filesystem::path folder;
};

struct NetTestOptions {
    std::string start = "2024-03-04 12:00:00";  // a Monday: the demo's day rates
    int16_t group1_channels = 2;
    int16_t group2_channels = 2;
    // Channels of a third listener, for SSH callers on group 1 (0: none).
    int16_t ssh_channels = 0;
    // Tests change what they test; the rest stays generous.
    HostLimits limits = [] {
        HostLimits l;
        l.login_timeout = 60;
        l.idle_timeout = 0;
        l.max_line_length = 80;
        return l;
    }();
    ThrottlePolicy throttle = [] {
        ThrottlePolicy t;
        t.failure_pause_ms = 20;
        return t;
    }();
    // Last changes to the front end's options, after the test host's own.
    std::function<void(NetOptions &)> net;
    // The low-credit marks and the rest of [charging].
    ChargingConfig charging;
    // The holidays of the host clock ([[holiday]]).
    std::vector<Holiday> holidays;
    // Changes to the data folder made by init, before the host first starts.
    std::function<void(const std::filesystem::path &folder)> prepare;
    // Modules loaded as plug-ins from PLUGIN_DIR after the linked-in one,
    // added to the folder as a sysop adds a module: its description and
    // message file copied in, the record files it declares created.
    std::vector<PluginModule> plugins;
    std::filesystem::path plugin_dir;
    // Every routine's commit runs on the commit thread, as under `bbshost run`.
    bool background_commits = false;
    // The sysop's web console ([web_console]); when enabled, it listens on
    // 127.0.0.1 with a free port, its sessions timed by CONSOLE_CLOCK when set.
    WebConsoleConfig web_console;
    std::function<int64_t()> console_clock;
    // More listeners after the two (a web listener, say), with channels of
    // their own after theirs; a port of 0 gets a free one.
    std::vector<ListenerConfig> more_listeners;
};

class NetTestHost {
public:
    // A new data folder with the demo data.
    explicit NetTestHost(NetTestOptions options = {});
    ~NetTestHost();
    NetTestHost(const NetTestHost &) = delete;
    NetTestHost &operator=(const NetTestHost &) = delete;

    Host &host() { return *host_; }
    NetServer &net() { return *net_; }
    // The web console; REQUIRES options.web_console.enabled.
    ConsoleServer &console() { return *console_; }
    const std::filesystem::path &folder() const { return folder_; }
    uint16_t port(std::size_t listener) const { return net_->ports().at(listener); }
    // The password init made for USER ("SYSOP", "Anna", "Bert", "Gus").
    std::string password(const std::string &user) const;

    // The console log lines so far; true when one contains PART.
    const std::vector<std::string> &log() const { return *log_; }
    bool logged(std::string_view part) const;

    // Turns the loop and polls CLIENTS until DONE or TIMEOUT_MS real
    // milliseconds. Returns DONE's last answer.
    bool pump_until(const std::function<bool()> &done, std::initializer_list<TelnetClient *> clients,
                    int timeout_ms = 5000);
    // Turns the loop for about MS real milliseconds.
    void pump_for(int ms, std::initializer_list<TelnetClient *> clients);
    // Moves the host clock on (manual mode), running the timers due.
    void advance(int64_t seconds) { host_->loop().advance_seconds(seconds); }

    std::unique_ptr<TelnetClient> connect(std::size_t listener, bool negotiate = true, int receive_buffer = 0);
    // Waits for "User id:", logs in as USER with PASSWORD, and waits for the
    // host menu's prompt. Returns false when that did not happen in time.
    bool log_in(TelnetClient &client, const std::string &user, const std::string &password);
    // One login attempt: waits for "User id:", types USER and PASSWORD, and
    // waits for the outcome.
    enum class Attempt { menu, incorrect, closed, timeout };
    Attempt attempt(TelnetClient &client, const std::string &user, const std::string &password);
    // Sends LINE and waits until CLIENT has received EXPECT.
    bool say(TelnetClient &client, const std::string &line, const std::string &expect);

    // Shuts the host down and starts it again on the same folder, the clock
    // at START (empty: the first start moment).
    void restart(const std::string &moment = {});

private:
    void start();
    void stop();

    NetTestOptions options_;
    TempFolder root_{"bbshost-net"};
    std::filesystem::path folder_ = root_ / "data";
    std::map<std::string, std::string> passwords_;
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<Host> host_;
    std::unique_ptr<NetServer> net_;
    std::unique_ptr<ConsoleServer> console_;
};

// The host menu's prompt, which ends every host menu.
inline constexpr const char *kMenuPrompt = "Choice (";
// The prompt of VELKO's rate menu.
inline constexpr const char *kRateMenuPrompt = "(A, D, E, L, S, R, P, X): ";

// Sets USER's balance to BALANCE with a credit at MOMENT (written before a
// test's caller logs on, it is no top-up).
void set_balance(NetTestHost &host, const std::string &user, int64_t balance, const char *moment);

// How often PART stands in TEXT.
size_t count_of(const std::string &text, std::string_view part);

// Everything the host has sent CLIENT since the last take, and takes it:
// asks for the account view (`a`), whose answer comes after anything sent
// before it, and waits for it and the menu after it.
std::string all_sent(NetTestHost &host, TelnetClient &client);

}  // namespace bbshost::test
