// ssh_test_client.cpp - the libssh client of the SSH tests.
#include "ssh_test_client.h"

#include <chrono>
#include <future>

#include "net_test_host.h"

namespace bbshost::test {

SshTestClient::SshTestClient(uint16_t port, const std::string &user, long timeout_seconds) {
    session_ = ssh_new();
    const unsigned int p = port;
    const bool no_config = false;
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &p);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout_seconds);
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no_config);
    const int nodelay = 1;
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &nodelay);
}

SshTestClient::~SshTestClient() {
    if (channel_) ssh_channel_free(channel_);
    ssh_disconnect(session_);
    ssh_free(session_);
}

bool SshTestClient::connect() { return ssh_connect(session_) == SSH_OK; }

bool SshTestClient::password(const std::string &password) {
    return ssh_userauth_password(session_, nullptr, password.c_str()) == SSH_AUTH_SUCCESS;
}

bool SshTestClient::open_session() {
    ssh_channel channel = ssh_channel_new(session_);
    if (!channel) return false;
    if (ssh_channel_open_session(channel) != SSH_OK) {
        ssh_channel_free(channel);
        return false;
    }
    if (channel_) ssh_channel_free(channel_);
    channel_ = channel;
    return true;
}

bool SshTestClient::shell(const std::string &term, int columns, int rows) {
    return channel_ && ssh_channel_request_pty_size(channel_, term.c_str(), columns, rows) == SSH_OK &&
           ssh_channel_request_shell(channel_) == SSH_OK;
}

bool SshTestClient::write(const std::string &text) {
    return channel_ && ssh_channel_write(channel_, text.data(), static_cast<uint32_t>(text.size())) ==
                           static_cast<int>(text.size());
}

bool SshTestClient::read_until(const std::string &expect, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const std::size_t found = received_.find(expect, mark_);
        if (found != std::string::npos) {
            mark_ = found + expect.size();
            return true;
        }
        if (!channel_ || std::chrono::steady_clock::now() > end) return false;
        char buffer[4096];
        const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0, 200);
        if (n < 0) return false;
        if (n == 0 && ssh_channel_is_eof(channel_)) return false;
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool run_beside(NetTestHost &host, const std::function<bool()> &work, int timeout_ms) {
    std::future<bool> done = std::async(std::launch::async, work);
    const auto ready = [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    host.pump_until(ready, {}, timeout_ms);
    // Bounded by the client's own time-outs.
    while (!ready()) host.pump_for(20, {});
    return done.get();
}

}  // namespace bbshost::test
