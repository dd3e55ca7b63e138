// ssh_test_client.h - libssh's own client for the SSH tests: blocking calls,
// meant to run on a thread of its own while the test's thread turns the
// host's loop (run_beside). Every call is bounded by the session's time-out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <libssh/libssh.h>

namespace bbshost::test {

class NetTestHost;

class SshTestClient {
public:
    explicit SshTestClient(uint16_t port, const std::string &user, long timeout_seconds = 10);
    ~SshTestClient();
    SshTestClient(const SshTestClient &) = delete;
    SshTestClient &operator=(const SshTestClient &) = delete;

    bool connect();
    bool password(const std::string &password);  // true: logged in
    // Opens the session channel; false when refused.
    bool open_session();
    // A pty of COLUMNS x ROWS and the shell on the session channel.
    bool shell(const std::string &term = "xterm", int columns = 80, int rows = 24);
    bool write(const std::string &text);
    // Reads until EXPECT has come (true) or the channel ends or SECONDS pass.
    bool read_until(const std::string &expect, int seconds = 10);
    // Everything read so far.
    const std::string &received() const { return received_; }

    ssh_session session() { return session_; }
    ssh_channel channel() { return channel_; }

private:
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    std::string received_;
    std::size_t mark_ = 0;
};

// Runs WORK on a thread while the test's thread turns HOST's loop, until WORK
// is done or TIMEOUT_MS pass. Returns WORK's answer (false when it did not
// end in time; the thread is then waited for all the same, with the loop
// still turning, so nothing is left running).
bool run_beside(NetTestHost &host, const std::function<bool()> &work, int timeout_ms = 20000);

}  // namespace bbshost::test
