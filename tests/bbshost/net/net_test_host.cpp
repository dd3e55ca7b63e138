// net_test_host.cpp - the end-to-end test host.
#include "net_test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/cli/init_folder.h"
#include "bbshost/modules/module_files.h"
#include "bbshost/modules/module_registry.h"

// Makes a data folder once, then runs a Host with a NetServer on top of it; a restart replaces
// both but keeps the folder, the passwords and the log. The tests turn the loop in their own
// thread, and the login helpers do so through pump_until, alternating loop turns with polling of
// the clients. Between steps they take() the text received, so that an old prompt does not satisfy
// the next wait.
extern "C" void _INIT__VELKO(void);

namespace bbshost::test {

NetTestHost::NetTestHost(NetTestOptions options) : options_(std::move(options)) {
    // Set before the folder is made, so that the passwords of its accounts are hashed at the
    // lowest cost and logins stay quick.
    set_password_cost(minimum_password_cost());
    const InitResult init = init_data_folder(folder_, true);
    for (const CreatedAccount &account : init.accounts) passwords_[account.user_id] = account.password;
    for (const PluginModule &plugin : options_.plugins) {
        const ModuleDescription description = parse_module_description(plugin.folder / (plugin.name + ".MDF"));
        for (const std::string &name : {description.file_name, description.message_file})
            std::filesystem::copy_file(plugin.folder / name, folder_ / name);
        std::vector<std::filesystem::path> made;
        create_declared_files(folder_, description, made);
    }
    // Runs once, before the first start; restart() does not repeat it.
    if (options_.prepare) options_.prepare(folder_);
    start();
}

NetTestHost::~NetTestHost() { stop(); }

void NetTestHost::start() {
    HostConfig config;
    config.data_folder = folder_;
    config.modules = {"VELKO"};
    config.linked_modules = {{"VELKO", _INIT__VELKO}};
    for (const PluginModule &plugin : options_.plugins) config.modules.push_back(plugin.name);
    config.module_dir = options_.plugin_dir;
    config.clock.mode = ClockMode::manual;
    config.clock.start = options_.start;
    config.limits = options_.limits;
    config.charging = options_.charging;
    config.holidays = options_.holidays;
    config.background_commits = options_.background_commits;
    config.web_console = options_.web_console;
    if (config.web_console.enabled) config.web_console.address = "127.0.0.1", config.web_console.port = 0;
    config.listeners = {
        {"127.0.0.1", 0, 0, options_.group1_channels, 1},
        {"127.0.0.1", 0, options_.group1_channels, options_.group2_channels, 2},
    };
    if (options_.ssh_channels > 0) {
        ListenerConfig ssh{"127.0.0.1", 0, static_cast<int16_t>(options_.group1_channels + options_.group2_channels),
                           options_.ssh_channels, 1};
        ssh.kind = "ssh";
        config.listeners.push_back(ssh);
    }
    config.listeners.insert(config.listeners.end(), options_.more_listeners.begin(), options_.more_listeners.end());
    host_ = std::make_unique<Host>(config);
    NetOptions net = net_options_of(config);
    const int attempts = net.throttle.attempts_per_connection;
    net.throttle = options_.throttle;
    net.throttle.attempts_per_connection = attempts;
    net.escape_wait_ms = 50;
    net.linger_ms = 500;
    net.log = [log = log_](const std::string &line) { log->push_back(line); };
    if (options_.net) options_.net(net);
    net_ = std::make_unique<NetServer>(*host_, net);
    if (options_.web_console.enabled) console_ = std::make_unique<ConsoleServer>(*host_, *net_, options_.console_clock);
}

void NetTestHost::stop() {
    console_.reset();
    net_.reset();
    host_.reset();
}

void NetTestHost::restart(const std::string &moment) {
    stop();
    // A given moment is stored, so a later restart without one begins there again.
    if (!moment.empty()) options_.start = moment;
    start();
}

std::string NetTestHost::password(const std::string &user) const {
    const auto it = passwords_.find(user);
    if (it == passwords_.end()) throw std::logic_error("no password for " + user);
    return it->second;
}

bool NetTestHost::logged(std::string_view part) const {
    for (const std::string &line : *log_)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

bool NetTestHost::pump_until(const std::function<bool()> &done, std::initializer_list<TelnetClient *> clients,
                             int timeout_ms) {
    // The time-out runs on real time, not on the host's manual clock. The loop is turned and the
    // clients polled before the first look at done, even with a time-out of 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        host_->loop().run_once(2);
        for (TelnetClient *client : clients) client->poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

void NetTestHost::pump_for(int ms, std::initializer_list<TelnetClient *> clients) {
    pump_until([] { return false; }, clients, ms);
}

std::unique_ptr<TelnetClient> NetTestHost::connect(std::size_t listener, bool negotiate, int receive_buffer) {
    return std::make_unique<TelnetClient>(port(listener), negotiate, receive_buffer);
}

// The waits do not watch for a refusal or a hang-up, so a refused login uses up the whole
// time-out; attempt() tells those outcomes apart.
bool NetTestHost::log_in(TelnetClient &client, const std::string &user, const std::string &password) {
    if (!pump_until([&] { return client.contains("User id: "); }, {&client})) return false;
    client.take();
    client.line(user);
    if (!pump_until([&] { return client.contains("Password: "); }, {&client})) return false;
    client.take();
    client.line(password);
    return pump_until([&] { return client.contains(kMenuPrompt); }, {&client});
}

NetTestHost::Attempt NetTestHost::attempt(TelnetClient &client, const std::string &user,
                                          const std::string &password) {
    if (!pump_until([&] { return client.contains("User id: ") || client.closed(); }, {&client}))
        return Attempt::timeout;
    if (client.closed()) return Attempt::closed;
    client.take();
    client.line(user);
    if (!pump_until([&] { return client.contains("Password: ") || client.closed(); }, {&client}))
        return Attempt::timeout;
    client.take();
    client.line(password);
    pump_until([&] { return client.contains(kMenuPrompt) || client.contains("Login incorrect.") || client.closed(); },
               {&client});
    // The text is judged before the connection, so a refusal followed by a hang-up counts as
    // incorrect, not closed. It is left untaken for the caller to read.
    if (client.contains(kMenuPrompt)) return Attempt::menu;
    if (client.contains("Login incorrect.")) return Attempt::incorrect;
    return client.closed() ? Attempt::closed : Attempt::timeout;
}

// Text already received counts too: take() an earlier copy of expect first, or the wait ends
// before the answer comes.
bool NetTestHost::say(TelnetClient &client, const std::string &line, const std::string &expect) {
    client.line(line);
    return pump_until([&] { return client.contains(expect); }, {&client});
}

void set_balance(NetTestHost &host, const std::string &user, int64_t balance, const char *moment) {
    const int64_t now = host.host().accounts().find(user)->balance;
    host.host().accounts().credit(user, balance - now, moment);
}

size_t count_of(const std::string &text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string all_sent(NetTestHost &host, TelnetClient &client) {
    client.line("a");
    const bool answered = host.pump_until(
        [&] {
            const size_t at = client.text().find("Balance:");
            return at != std::string::npos && client.text().find(kMenuPrompt, at) != std::string::npos;
        },
        {&client});
    if (!answered) ADD_FAILURE() << "no account view came: " << client.text();
    return client.take();
}

}  // namespace bbshost::test
