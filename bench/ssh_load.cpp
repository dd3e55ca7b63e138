// ssh_load.cpp - SSH callers on a live host, next to telnet callers in the
// same run.
//
//   build/bench/ssh_load [--callers N] [--typists M] [--seconds T] [--burst B]
//                        [--threads K] [--bbshost PROGRAM]
//
// Makes a demo data folder with the `bbshost` program, gives it a telnet and
// an ssh listener (group 3, which the demo charges nothing on, so no credit
// notices come), N + M + B accounts of class POSTPAID (hashed with libsodium's
// minimum work factors, so that the logons take seconds), and starts
// `bbshost run` on it. Then, one after the other:
//
//   telnet   N telnet callers log on to the host menu and stay idle, while M
//            typists (telnet callers too) type for T seconds: each in turn a
//            letter and a rub-out, each keystroke waiting for its echo. The
//            echo latency of every keystroke is kept. Then they hang up.
//   ssh      the same over SSH: N idle SSH callers (key exchange, password,
//            pty, shell, menu) and M SSH typists.
//   burst    with all N + M SSH callers typing in turn (each keystroke still
//            waiting for its echo), K threads make B more SSH handshakes
//            (TCP connect, key exchange, password login) as fast as they
//            go: the handshakes per second the host accepted, and the
//            callers' echo during the burst.
//
// Printed: echo p50 / p99 / max per phase, the ratio of the SSH p99 to the
// telnet p99, the handshakes per second, the host's CPU during the burst and
// the echo p99 during it, each next to its target.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <libssh/libssh.h>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/records/database.h"

#include "process_figures.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    int callers = 1000;
    int typists = 20;
    double seconds = 8;
    int burst = 200;
    int threads = 8;
    std::string program = BBSHOST_PROGRAM;
};

constexpr const char *kPassword = "load-test-password";

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

int64_t now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] {
            if (i + 1 >= argc) fail(a + " needs a value");
            return std::string(argv[++i]);
        };
        if (a == "--callers") o.callers = std::stoi(value());
        else if (a == "--typists") o.typists = std::stoi(value());
        else if (a == "--seconds") o.seconds = std::stod(value());
        else if (a == "--burst") o.burst = std::stoi(value());
        else if (a == "--threads") o.threads = std::max(1, std::stoi(value()));
        else if (a == "--bbshost") o.program = value();
        else fail("usage: ssh_load [--callers N] [--typists M] [--seconds T] [--burst B] [--threads K] "
                  "[--bbshost PROGRAM]");
    }
    return o;
}

uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) fail("bind for a free port");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// CPU seconds (user + system) of process PID, all its threads.
double cpu_seconds(pid_t pid) { return bench::cpu_seconds_in(fmt::format("/proc/{}/stat", pid)).value_or(0); }

using bench::Stats;
using bench::stats_of;

// ---- callers ----------------------------------------------------------------------

class Caller {
public:
    virtual ~Caller() = default;
    virtual void send(std::string_view bytes) = 0;
    // Reads until TEXT has come after what earlier waits found; false at DEADLINE.
    virtual bool wait_for(std::string_view text, int64_t deadline) = 0;
};

class TelnetCaller : public Caller {
public:
    TelnetCaller(uint16_t port, const std::string &user) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) fail("telnet connect");
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // DO ECHO, DO SGA, WILL SGA, WONT NAWS, and the cursor report that
        // answers the host's ANSI probe.
        send("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfc\x1f\x1b[1;1R");
        const int64_t deadline = now_ns() + 30'000'000'000;
        if (!wait_for("User id: ", deadline)) fail("telnet: no user id prompt");
        send(user + "\r");
        if (!wait_for("Password: ", deadline)) fail("telnet: no password prompt");
        send(std::string(kPassword) + "\r");
        if (!wait_for("Choice (", deadline)) fail("telnet: no menu for " + user);
    }
    ~TelnetCaller() override { ::close(fd_); }
    void send(std::string_view bytes) override { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    bool wait_for(std::string_view text, int64_t deadline) override {
        for (;;) {
            const std::size_t at = in_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            const int64_t left = deadline - now_ns();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left / 1'000'000, 1))) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            in_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string in_;
    std::size_t mark_ = 0;
};

class SshCaller : public Caller {
public:
    // Connects and logs in; with SHELL also pty, shell and the menu.
    SshCaller(uint16_t port, const std::string &user, bool shell) {
        session_ = ssh_new();
        const unsigned int p = port;
        const bool no_config = false;
        long timeout = 60;
        ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session_, SSH_OPTIONS_PORT, &p);
        ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
        ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no_config);
        // No Nagle on the client's side either: a handshake is a run of small
        // packets each way, which would otherwise wait for delayed ACKs.
        const int nodelay = 1;
        ssh_options_set(session_, SSH_OPTIONS_NODELAY, &nodelay);
        if (ssh_connect(session_) != SSH_OK) fail(fmt::format("ssh connect: {}", ssh_get_error(session_)));
        if (ssh_userauth_password(session_, nullptr, kPassword) != SSH_AUTH_SUCCESS)
            fail(fmt::format("ssh login of {}: {}", user, ssh_get_error(session_)));
        if (!shell) return;
        channel_ = ssh_channel_new(session_);
        if (!channel_ || ssh_channel_open_session(channel_) != SSH_OK ||
            ssh_channel_request_pty_size(channel_, "xterm", 80, 24) != SSH_OK ||
            ssh_channel_request_shell(channel_) != SSH_OK)
            fail(fmt::format("ssh shell: {}", ssh_get_error(session_)));
        if (!wait_for("Choice (", now_ns() + 30'000'000'000)) fail("ssh: no menu for " + user);
    }
    ~SshCaller() override {
        if (channel_) ssh_channel_free(channel_);
        ssh_disconnect(session_);
        ssh_free(session_);
    }
    void send(std::string_view bytes) override {
        ssh_channel_write(channel_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    bool wait_for(std::string_view text, int64_t deadline) override {
        for (;;) {
            const std::size_t at = in_.find(text, mark_);
            if (at != std::string::npos) {
                mark_ = at + text.size();
                return true;
            }
            const int64_t left = deadline - now_ns();
            if (left <= 0) return false;
            char buffer[4096];
            const int n = ssh_channel_read_timeout(channel_, buffer, sizeof buffer, 0,
                                                   static_cast<int>(std::max<int64_t>(left / 1'000'000, 1)));
            if (n < 0) return false;
            in_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    std::string in_;
    std::size_t mark_ = 0;
};

// Makes COUNT callers with MAKE(i) on THREADS threads.
std::vector<std::unique_ptr<Caller>> make_callers(int count, int threads,
                                                  const std::function<std::unique_ptr<Caller>(int)> &make) {
    std::vector<std::unique_ptr<Caller>> callers(static_cast<std::size_t>(count));
    std::atomic<int> next{0};
    std::mutex error_lock;
    std::string error;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                try {
                    callers[static_cast<std::size_t>(i)] = make(i);
                } catch (const std::exception &e) {
                    const std::lock_guard<std::mutex> lock(error_lock);
                    error = e.what();
                    next = count;
                }
            }
        });
    for (std::thread &t : pool) t.join();
    if (!error.empty()) fail(error);
    return callers;
}

struct Sample {
    int64_t at;  // when the keystroke was sent
    double ms;
};

// Types at TYPISTS in turn, a letter and a rub-out, each waiting for its
// echo, until STOP or SECONDS pass.
std::vector<Sample> type(const std::vector<Caller *> &typists, double seconds, const std::atomic<bool> *stop) {
    std::vector<Sample> samples;
    const int64_t end = now_ns() + static_cast<int64_t>(seconds * 1e9);
    bool letter = true;
    while (now_ns() < end && !(stop && *stop)) {
        for (Caller *typist : typists) {
            const int64_t sent = now_ns();
            typist->send(letter ? "x" : "\x7f");
            if (!typist->wait_for(letter ? "x" : "\b \b", sent + 10'000'000'000)) fail("a typist got no echo");
            samples.push_back({sent, static_cast<double>(now_ns() - sent) / 1e6});
        }
        letter = !letter;
    }
    return samples;
}

std::vector<Caller *> pointers(const std::vector<std::unique_ptr<Caller>> &callers) {
    std::vector<Caller *> out;
    for (const auto &c : callers) out.push_back(c.get());
    return out;
}

std::vector<double> latencies(const std::vector<Sample> &samples, int64_t from = 0, int64_t to = INT64_MAX) {
    std::vector<double> ms;
    for (const Sample &s : samples)
        if (s.at >= from && s.at <= to) ms.push_back(s.ms);
    return ms;
}

void print(const char *what, const Stats &s) {
    std::printf("%-34s %8zu %9.3f %9.3f %9.3f\n", what, s.count, s.p50, s.p99, s.max);
}

int run(const Options &o) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);

    const fs::path base = fs::temp_directory_path() / fmt::format("bbshost-ssh-load-{}", ::getpid());
    fs::remove_all(base);
    fs::create_directories(base);
    const fs::path folder = base / "data";
    const std::string init = fmt::format("{} init --demo {} > {} 2>&1", o.program, folder.string(),
                                         (base / "init.log").string());
    if (std::system(init.c_str()) != 0) fail("bbshost init failed; see " + (base / "init.log").string());
    const int accounts = o.callers + o.typists + o.burst;
    const uint16_t telnet_port = free_port();
    const uint16_t ssh_port = free_port();
    {
        std::ofstream out(folder / "bbshost.toml");
        out << "[modules]\nnames = [\"VELKO\"]\n\n"
            << fmt::format("[[listener]]\naddress = \"127.0.0.1\"\nport = {}\ngroup = 3\nchannels = {}\n\n",
                           telnet_port, o.callers + o.typists)
            << fmt::format("[[listener]]\nkind = \"ssh\"\naddress = \"127.0.0.1\"\nport = {}\ngroup = 3\nchannels = {}\n\n",
                           ssh_port, o.callers + o.typists + o.burst)
            << "[limits]\nmax_connections_per_address = 0\nlogin_timeout = 600\n";
    }
    {
        bbshost::set_password_cost(bbshost::minimum_password_cost());
        bbshost::Database db(folder, bbshost::Database::Create::Never);
        bbshost::AccountStore store(db);
        bbshost::RoutineTransaction transaction(db);
        for (int i = 0; i < accounts; ++i) {
            bbshost::NewAccount a;
            a.user_id = fmt::format("L{}", i);
            a.class_name = "POSTPAID";
            a.password = kPassword;
            store.add(a, "2026-12-21 00:00:00");
        }
        transaction.commit();
    }
    const fs::path log = base / "host.log";
    const pid_t host = ::fork();
    if (host == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(o.program.c_str(), o.program.c_str(), "run", folder.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } stop_host{host};
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find("serving") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::printf("%d idle callers, %d typists, %.0f s of typing per phase, a burst of %d SSH handshakes\n\n",
                o.callers, o.typists, o.seconds, o.burst);
    std::printf("%-34s %8s %9s %9s %9s\n", "echo (ms)", "keys", "p50", "p99", "max");

    Stats telnet;
    {
        auto idle = make_callers(o.callers, o.threads, [&](int i) {
            return std::make_unique<TelnetCaller>(telnet_port, fmt::format("L{}", i));
        });
        auto typists = make_callers(o.typists, o.threads, [&](int i) {
            return std::make_unique<TelnetCaller>(telnet_port, fmt::format("L{}", o.callers + i));
        });
        telnet = stats_of(latencies(type(pointers(typists), o.seconds, nullptr)));
        print("telnet, idle callers on", telnet);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the telnet callers' sessions end
    auto idle = make_callers(o.callers, o.threads, [&](int i) {
        return std::make_unique<SshCaller>(ssh_port, fmt::format("L{}", i), true);
    });
    auto typists = make_callers(o.typists, o.threads, [&](int i) {
        return std::make_unique<SshCaller>(ssh_port, fmt::format("L{}", o.callers + i), true);
    });
    const Stats ssh = stats_of(latencies(type(pointers(typists), o.seconds, nullptr)));
    print("ssh, idle callers on", ssh);

    // The burst, beside every SSH caller typing in turn.
    std::vector<Caller *> everyone = pointers(idle);
    for (Caller *typist : pointers(typists)) everyone.push_back(typist);
    std::atomic<bool> stop{false};
    std::vector<Sample> during;
    std::thread typing([&] { during = type(everyone, 600, &stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu_before = cpu_seconds(host);
    const int64_t burst_start = now_ns();
    make_callers(o.burst, o.threads, [&](int i) {
        return std::make_unique<SshCaller>(ssh_port, fmt::format("L{}", o.callers + o.typists + i), false);
    });
    const int64_t burst_end = now_ns();
    const double burst_cpu = cpu_seconds(host) - cpu_before;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    typing.join();
    const Stats burst = stats_of(latencies(during, burst_start, burst_end));
    // The same burst with nobody typing: what a handshake costs the host.
    const double quiet_before = cpu_seconds(host);
    const int64_t quiet_start = now_ns();
    make_callers(o.burst, o.threads, [&](int i) {
        return std::make_unique<SshCaller>(ssh_port, fmt::format("L{}", o.callers + o.typists + i), false);
    });
    const double quiet_seconds = static_cast<double>(now_ns() - quiet_start) / 1e9;
    const double quiet_cpu = cpu_seconds(host) - quiet_before;
    print("ssh, all typing, during the burst", burst);
    const double per_second = o.burst / (static_cast<double>(burst_end - burst_start) / 1e9);

    std::printf("\nSSH echo p99 / telnet echo p99: %.2f (target at most 2)\n",
                telnet.p99 > 0 ? ssh.p99 / telnet.p99 : 0.0);
    std::printf("SSH handshakes per second (%d on %d client threads): %.0f\n", o.burst, o.threads, per_second);
    std::printf("host CPU during the burst: %.2f s (the callers' typing included)\n", burst_cpu);
    std::printf("the same burst with nobody typing: %.0f handshakes per second, host CPU %.2f ms a handshake\n"
                "  (loop and password workers)\n",
                o.burst / quiet_seconds, o.burst > 0 ? quiet_cpu * 1000 / o.burst : 0.0);
    std::printf("echo p99 during the burst: %.3f ms (target below 25 ms)\n", burst.p99);
    fs::remove_all(base);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    ::signal(SIGPIPE, SIG_IGN);
    try {
        return run(parse(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ssh_load: %s\n", e.what());
        return 1;
    }
}
