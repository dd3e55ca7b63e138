// ssh_e2e_test.cpp - SSH callers' odd cases with libssh's own client, on the
// whole host (NetTestHost with an ssh listener): requests the host refuses,
// too many of them, handshakes that stall, a hundred half-open handshakes
// while honest callers type, a caller whose window stays shut, the holds
// shared with telnet, and host keys that stop start-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "bbshost/net/listener.h"
#include "net_test_host.h"
#include "ssh_test_client.h"

namespace bbshost::test {
namespace {

constexpr std::size_t kSsh = 2;  // the ssh listener of NetTestHost

NetTestOptions ssh_options(int16_t channels = 4) {
    NetTestOptions options;
    options.ssh_channels = channels;
    return options;
}

// A raw TCP connection to PORT that says only what the test makes it say.
class RawSocket {
public:
    explicit RawSocket(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawSocket() { ::close(fd_); }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool connected() const { return connected_; }
    void send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads what is there; true once the host has closed the connection.
    bool closed_by_host() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    const std::string &received() const { return received_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

// Logs USER in over SSH with PASSWORD, pty and shell, up to the host menu.
bool ssh_log_in(SshTestClient &client, const std::string &password) {
    return client.connect() && client.password(password) && client.open_session() && client.shell() &&
           client.read_until(kMenuPrompt);
}

TEST(SshEndToEnd, RefusesEveryRequestButThePtyAndTheShell) {
    NetTestHost host(ssh_options());
    SshTestClient client(host.port(kSsh), "SYSOP");
    const std::string password = host.password("SYSOP");
    struct Outcome {
        bool logged_in = false, exec = false, subsystem = false, env = false, x11 = false,
             forward = false, listen = false, second = false, menu = false, account = false;
    } o;
    ASSERT_TRUE(run_beside(host, [&] {
        o.logged_in = client.connect() && client.password(password) && client.open_session();
        if (!o.logged_in) return false;
        ssh_channel channel = client.channel();
        o.exec = ssh_channel_request_exec(channel, "cat /etc/passwd") == SSH_OK;
        o.subsystem = ssh_channel_request_subsystem(channel, "sftp") == SSH_OK;
        o.env = ssh_channel_request_env(channel, "LD_PRELOAD", "/tmp/x.so") == SSH_OK;
        o.x11 = ssh_channel_request_x11(channel, 0, nullptr, nullptr, 0) == SSH_OK;
        ssh_channel_request_auth_agent(channel);
        ssh_channel forward = ssh_channel_new(client.session());
        o.forward = ssh_channel_open_forward(forward, "127.0.0.1", 22, "127.0.0.1", 4000) == SSH_OK;
        ssh_channel_free(forward);
        int bound = 0;
        o.listen = ssh_channel_listen_forward(client.session(), "127.0.0.1", 0, &bound) == SSH_OK;
        ssh_channel second = ssh_channel_new(client.session());
        o.second = ssh_channel_open_session(second) == SSH_OK;
        ssh_channel_free(second);
        // The session channel still serves the caller.
        o.menu = client.shell() && client.read_until(kMenuPrompt);
        o.account = client.write("a\r") && client.read_until("User id:  SYSOP");
        return true;
    }));
    EXPECT_TRUE(o.logged_in);
    EXPECT_FALSE(o.exec) << "exec";
    EXPECT_FALSE(o.subsystem) << "subsystem";
    EXPECT_FALSE(o.env) << "env";
    EXPECT_FALSE(o.x11) << "x11";
    // Agent forwarding is asked without a reply: refused all the same, it
    // must leave the session as it was (the menu below).
    EXPECT_FALSE(o.forward) << "a direct-tcpip channel";
    EXPECT_FALSE(o.listen) << "remote port forwarding";
    EXPECT_FALSE(o.second) << "a second session channel";
    EXPECT_TRUE(o.menu) << client.received();
    EXPECT_TRUE(o.account) << client.received();
}

TEST(SshEndToEnd, AFloodOfRefusedRequestsDropsTheCaller) {
    NetTestHost host(ssh_options());
    SshTestClient client(host.port(kSsh), "Anna");
    const std::string password = host.password("Anna");
    int refused = 0;
    bool cut = false;
    ASSERT_TRUE(run_beside(host, [&] {
        if (!client.connect() || !client.password(password) || !client.open_session()) return false;
        for (int i = 0; i < 100 && !cut; ++i) {
            if (ssh_channel_request_env(client.channel(), "A", "B") == SSH_OK) return false;
            ++refused;
            cut = !ssh_is_connected(client.session()) || ssh_channel_is_closed(client.channel());
        }
        return true;
    }));
    EXPECT_TRUE(host.pump_until([&] { return host.logged("more than 32 refused SSH requests"); }, {}))
        << ::testing::PrintToString(host.log());
    EXPECT_LE(refused, 40);
    // The host goes on serving others.
    SshTestClient other(host.port(kSsh), "Bert");
    const std::string bert = host.password("Bert");
    EXPECT_TRUE(run_beside(host, [&] { return ssh_log_in(other, bert); })) << other.received();
}

TEST(SshEndToEnd, AClientOfferingKeyAfterKeyIsDropped) {
    NetTestHost host(ssh_options());
    // libssh's client notices the end only at its time-out, here 2 seconds.
    SshTestClient client(host.port(kSsh), "Anna", 2);
    int offered = 0;
    ASSERT_TRUE(run_beside(host, [&] {
        if (!client.connect()) return false;
        for (int i = 0; i < 60; ++i) {
            ssh_key made = nullptr;
            if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) != SSH_OK) return false;
            const int answer = ssh_userauth_try_publickey(client.session(), nullptr, made);
            ssh_key_free(made);
            if (answer != SSH_AUTH_DENIED) break;  // the connection is gone
            ++offered;
        }
        return true;
    }));
    EXPECT_TRUE(host.pump_until([&] { return host.logged("more than 32 refused SSH requests"); }, {}))
        << ::testing::PrintToString(host.log());
    EXPECT_LE(offered, 40);
    // Its slot is free again.
    EXPECT_TRUE(host.pump_until([&] { return host.net().caller_count() == 0; }, {}));
}

TEST(SshEndToEnd, StalledHandshakesAreTimedOutAndOthersGoOn) {
    NetTestOptions options = ssh_options();
    options.limits.login_timeout = 1;
    NetTestHost host(options);
    // Silent; the version line and no more; the key exchange done and no login.
    RawSocket silent(host.port(kSsh));
    RawSocket banner_only(host.port(kSsh));
    ASSERT_TRUE(silent.connected() && banner_only.connected());
    banner_only.send("SSH-2.0-stalled\r\n");
    SshTestClient no_login(host.port(kSsh), "Anna");
    bool key_exchange = false;
    ASSERT_TRUE(run_beside(host, [&] { return key_exchange = no_login.connect(); }));
    ASSERT_TRUE(key_exchange);
    // An honest caller meanwhile.
    SshTestClient honest(host.port(kSsh), "Bert");
    const std::string password = host.password("Bert");
    EXPECT_TRUE(run_beside(host, [&] { return ssh_log_in(honest, password); })) << honest.received();
    EXPECT_TRUE(host.pump_until([&] { return silent.closed_by_host() && banner_only.closed_by_host(); }, {}, 8000));
    EXPECT_EQ(silent.received().rfind("SSH-2.0-", 0), 0u) << silent.received();
    EXPECT_TRUE(host.pump_until([&] { return count_of(fmt::format("{}", fmt::join(host.log(), "\n")),
                                                      "login time out") >= 3; },
                                {}, 8000))
        << ::testing::PrintToString(host.log());
    // The honest caller is on still.
    EXPECT_TRUE(run_beside(host, [&] { return honest.write("a\r") && honest.read_until("User id:  Bert"); }))
        << honest.received();
}

TEST(SshEndToEnd, AHundredHalfOpenHandshakesWhileHonestCallersType) {
    NetTestOptions options = ssh_options(110);
    options.limits.login_timeout = 4;
    options.limits.max_connections_per_address = 0;
    NetTestHost host(options);
    std::vector<std::unique_ptr<RawSocket>> half_open;
    for (int i = 0; i < 100; ++i) {
        half_open.push_back(std::make_unique<RawSocket>(host.port(kSsh)));
        ASSERT_TRUE(half_open.back()->connected());
        // Half of them stop after the version line, half in the middle of
        // their first packet.
        half_open.back()->send(i % 2 ? "SSH-2.0-half\r\n" : std::string("SSH-2.0-half\r\n\0\0\x01\x00\x05\x14", 20));
    }
    host.pump_for(100, {});
    SshTestClient anna(host.port(kSsh), "Anna");
    SshTestClient bert(host.port(kSsh), "Bert");
    const std::string anna_password = host.password("Anna");
    const std::string bert_password = host.password("Bert");
    int typed = 0;
    ASSERT_TRUE(run_beside(host, [&] {
        std::future<bool> b = std::async(std::launch::async, [&] {
            if (!ssh_log_in(bert, bert_password)) return false;
            for (int i = 0; i < 5; ++i)
                if (!bert.write("a\r") || !bert.read_until("User id:  Bert")) return false;
            return true;
        });
        bool a = ssh_log_in(anna, anna_password);
        for (int i = 0; a && i < 5; ++i) {
            a = anna.write("a\r") && anna.read_until("User id:  Anna");
            typed += a ? 1 : 0;
        }
        return b.get() && a;
    })) << anna.received() << "\n---\n" << bert.received();
    EXPECT_EQ(typed, 5);
    // The half-open ones are let go at the login time-out, each its own slot.
    EXPECT_TRUE(host.pump_until([&] {
        for (auto &socket : half_open)
            if (!socket->closed_by_host()) return false;
        return true;
    }, {}, 10000));
}

TEST(SshEndToEnd, ACallerWhoStopsReadingIsDroppedAtTheQueueCap) {
    NetTestOptions options = ssh_options();
    options.limits.max_output_queue = 4096;
    NetTestHost host(options);
    SshTestClient stalled(host.port(kSsh), "Anna");
    const std::string password = host.password("Anna");
    ASSERT_TRUE(run_beside(host, [&] { return ssh_log_in(stalled, password); })) << stalled.received();
    // Asks for its account again and again and reads nothing: its window
    // closes, the host's queue fills.
    ASSERT_TRUE(run_beside(host, [&] {
        for (int i = 0; i < 400; ++i)
            if (!stalled.write("a\r")) return true;  // dropped already
        return true;
    }));
    EXPECT_TRUE(host.pump_until([&] { return host.logged("output queue full: the caller is not reading"); }, {}, 10000))
        << ::testing::PrintToString(host.log());
    // Another caller is served meanwhile.
    SshTestClient other(host.port(kSsh), "Bert");
    const std::string bert = host.password("Bert");
    EXPECT_TRUE(run_beside(host, [&] { return ssh_log_in(other, bert) && other.write("a\r") &&
                                              other.read_until("User id:  Bert"); }))
        << other.received();
}

TEST(SshEndToEnd, FailedPasswordsCountOnTheHoldsTelnetCountsOn) {
    NetTestHost host(ssh_options());
    // Five wrong passwords at Anna over SSH (three per connection at most).
    int refused = 0;
    ASSERT_TRUE(run_beside(host, [&] {
        for (int connection = 0; connection < 2 && refused < 5; ++connection) {
            SshTestClient client(host.port(kSsh), "Anna");
            if (!client.connect()) return false;
            for (int i = 0; i < 3 && refused < 5; ++i)
                if (!client.password("not her password")) ++refused;
        }
        return true;
    }));
    ASSERT_EQ(refused, 5);
    // Her id is held now, on telnet too: even her right password fails.
    auto telnet = host.connect(0);
    EXPECT_EQ(host.attempt(*telnet, "Anna", host.password("Anna")), NetTestHost::Attempt::incorrect);
}

TEST(SshEndToEnd, AHostKeyOthersMayReadStopsStartUp) {
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &key)> spoil;
        const char *said;
    };
    const std::vector<Case> cases = {
        {"readable by all", [](const std::filesystem::path &key) { ::chmod(key.c_str(), 0644); }, "chmod 600"},
        {"readable by the group", [](const std::filesystem::path &key) { ::chmod(key.c_str(), 0640); }, "chmod 600"},
        {"a folder", [](const std::filesystem::path &key) {
             std::filesystem::remove(key);
             std::filesystem::create_directory(key);
         }, "is not a regular file"},
        {"no key in it", [](const std::filesystem::path &key) {
             std::filesystem::remove(key);
             ::close(::open(key.c_str(), O_WRONLY | O_CREAT, 0600));
         }, "holds no private key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetTestOptions options = ssh_options();
        options.prepare = [&c](const std::filesystem::path &folder) { c.spoil(folder / "ssh_host_ed25519_key"); };
        try {
            NetTestHost host(options);
            ADD_FAILURE() << "started";
        } catch (const NetError &e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("ssh_host_ed25519_key"), std::string::npos) << e.what();
        }
    }
}

TEST(SshEndToEnd, AFolderWithoutAHostKeyGetsOneAtStart) {
    NetTestOptions options = ssh_options();
    options.prepare = [](const std::filesystem::path &folder) { std::filesystem::remove(folder / "ssh_host_ed25519_key"); };
    NetTestHost host(options);
    const std::filesystem::path key = host.folder() / "ssh_host_ed25519_key";
    ASSERT_TRUE(std::filesystem::is_regular_file(key));
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(host.logged("made now")) << ::testing::PrintToString(host.log());
    SshTestClient client(host.port(kSsh), "Anna");
    const std::string password = host.password("Anna");
    EXPECT_TRUE(run_beside(host, [&] { return ssh_log_in(client, password); })) << client.received();
}

}  // namespace
}  // namespace bbshost::test
