// load.cpp - a live host under N telnet callers, next to an epoll echo floor.
//
//   build/bench/load [--callers N] [--speed S] [--seconds T] [--idle-seconds I]
//                    [--rate K] [--clock "YYYY-MM-DD HH:MM:SS"] [--group G]
//                    [--class CLASS] [--bbshost PROGRAM] [--keep]
//                    [--slices M] [--host-port P] [--floor-port P]
//                    [--host-cpu C] [--floor-cpu C] [--load-cpu C] [--floor-load-cpu C]
//                    [--console-page PORT]
//
// Makes a demo data folder in a temporary folder with the `bbshost` program
// (`bbshost init --demo`), gives it one listener with N channels of group G
// (default 1, charged by the demo schedules; group 3 has none), adds N
// accounts of CLASS (default NORMAL, surcharge 1; POSTPAID has none) through
// the account store, starts `bbshost run` on it (--clock, --speed S), and
// logs N telnet callers on to the host menu. Then:
//
//   idle     I seconds with every caller connected and nobody typing: the
//            host's CPU (utime + stime from /proc/PID/stat) over the window
//            (default two tick periods, at least 10 s, so that it holds
//            the ticks that charge the callers);
//   floor    the same N connections to a minimal epoll echo server (a
//            process of its own), typed at for T seconds in all: its echo
//            latency and CPU;
//   host     the host's callers typed at the same way for T seconds in all:
//            echo latency, the host's CPU, and the tick length seen as echo
//            stalls.
//   page     with --console-page PORT (the host's [web_console] on PORT and
//            an API key): the idle window again with one live page of the
//            web console open (GET /api/v1/events, read by this process);
//            the host's CPU then less its idle CPU is what the page costs
//            it (target: under 3 % of a core).
// Floor and host are typed at in M alternating slices of T/M seconds each
// (floor, host, floor, ...), so that both see the same machine. The host,
// the floor's server, the host's callers and the floor's callers each run in
// a process of their own, each pinned to its core when one is given, so that
// every process holds one descriptor per caller (N of 17,000 fit under a
// limit of 20,000); the ports are fixed (default 23300 and 23301).
//
// Typing is open-loop: K keystrokes a second in all, round the callers (a
// caller still waiting for an echo is skipped), alternately a letter and a
// rub-out, so the line never grows. A keystroke sent while the host runs a
// tick waits for the tick: the longest echo in each tick period is the tick's
// length as a caller feels it. The ledger rows written in the host window show
// that the callers were really charged.
//
// The folder is made in TMPDIR (default /tmp).
//
// The accounts are hashed with libsodium's minimum work factors, so that
// N logons take seconds, not minutes; that is a property of this test folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/console/api_keys.h"
#include "bbshost/records/database.h"

#include "process_figures.h"

namespace fs = std::filesystem;

namespace {

// ---- small helpers ---------------------------------------------------------------

struct Options {
    int callers = 1000;
    double speed = 1.0;
    double seconds = 20;
    double idle_seconds = -1;  // not given: two tick periods, at least 10 s
    int rate = 500;
    std::string clock = "2026-12-21 09:00:00";  // a Monday: group 1 is charged 4 a tick
    int group = 1;                   // the listener's channel group
    std::string class_name = "NORMAL";  // the callers' class
    std::string program = BBSHOST_PROGRAM;
    bool keep = false;
    int slices = 4;
    uint16_t host_port = 23300;
    uint16_t floor_port = 23301;
    int host_cpu = -1, floor_cpu = -1, load_cpu = -1, floor_load_cpu = -1;  // -1: not pinned
    uint16_t console_port = 0;       // --console-page: the web console's port; 0: no console
};

// Pins the calling process (all its threads from here on) to CPU.
void pin_to(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_setaffinity failed");
}

[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(what);
}

[[noreturn]] void fail_errno(const std::string &what) {
    fail(what + ": " + std::strerror(errno));
}

int64_t now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void usage() {
    std::puts("usage: load [--callers N] [--speed S] [--seconds T] [--idle-seconds I] [--rate K]\n"
              "            [--clock \"YYYY-MM-DD HH:MM:SS\"] [--group G] [--class CLASS]\n"
              "            [--bbshost PROGRAM] [--keep] [--slices M] [--host-port P] [--floor-port P]\n"
              "            [--host-cpu C] [--floor-cpu C] [--load-cpu C] [--floor-load-cpu C]\n"
              "            [--console-page PORT]");
}

Options parse_options(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        auto number = [&](double lo, double hi) {
            const std::string v = value();
            char *end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(d >= lo && d <= hi))
                fail(fmt::format("{} {}: expected a number from {} to {}", a, v, lo, hi));
            return d;
        };
        if (a == "--callers") o.callers = static_cast<int>(number(1, 32767));
        else if (a == "--speed") o.speed = number(1, 1e6);
        else if (a == "--seconds") o.seconds = number(1, 3600);
        else if (a == "--idle-seconds") o.idle_seconds = number(0, 3600);
        else if (a == "--rate") o.rate = static_cast<int>(number(1, 100000));
        else if (a == "--clock") o.clock = value();
        else if (a == "--group") o.group = static_cast<int>(number(0, 32767));
        else if (a == "--class") o.class_name = value();
        else if (a == "--bbshost") o.program = value();
        else if (a == "--keep") o.keep = true;
        else if (a == "--slices") o.slices = static_cast<int>(number(1, 1000));
        else if (a == "--host-port") o.host_port = static_cast<uint16_t>(number(1, 65535));
        else if (a == "--floor-port") o.floor_port = static_cast<uint16_t>(number(1, 65535));
        else if (a == "--host-cpu") o.host_cpu = static_cast<int>(number(0, 1023));
        else if (a == "--floor-cpu") o.floor_cpu = static_cast<int>(number(0, 1023));
        else if (a == "--load-cpu") o.load_cpu = static_cast<int>(number(0, 1023));
        else if (a == "--floor-load-cpu") o.floor_load_cpu = static_cast<int>(number(0, 1023));
        else if (a == "--console-page") o.console_port = static_cast<uint16_t>(number(1, 65535));
        else if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else {
            usage();
            fail("unknown option " + a);
        }
    }
    return o;
}

void raise_fd_limit(int needed) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) fail_errno("getrlimit");
    lim.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) fail_errno("setrlimit RLIMIT_NOFILE");
    if (lim.rlim_cur < static_cast<rlim_t>(needed))
        fail(fmt::format("{} callers need about {} file descriptors; the hard limit is {}", needed / 3, needed,
                         static_cast<unsigned long long>(lim.rlim_cur)));
}

// Runs PROGRAM ARGS to its end, its output to LOG; fails unless it exits 0.
void run_to_end(const std::vector<std::string> &args, const fs::path &log) {
    const pid_t pid = ::fork();
    if (pid < 0) fail_errno("fork");
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(fmt::format("`{}` failed; see {}", args[0] + " " + args[1], log.string()));
}

// CPU seconds (user + system) of a process, or of one thread of this one.
double cpu_seconds(const std::string &stat_path) {
    if (std::optional<double> seconds = bench::cpu_seconds_in(stat_path)) return *seconds;
    fail("cannot read " + stat_path);
}

using bench::Stats;
using bench::stats_of;

// ---- the client side: N connections, logons, typing ------------------------------------

struct Client {
    int fd = -1;
    std::string in;        // received, not yet matched
    int64_t sent_ns = 0;   // 0: no keystroke waiting for its echo
    std::string expect;    // the echo awaited
    bool letter_next = true;
    int stage = 0;         // logon: 0 wait user id prompt, 1 wait password prompt, 2 wait menu, 3 online
    bool negotiated = false;  // our telnet answers sent
    bool probed = false;      // the host's cursor query answered
    bool asked_ansi = false;  // the host's question about colour answered
};

int connect_to(uint16_t port, int index) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail_errno("socket");
    // At most 1,000 connections from one source address (127.0.0.2, .3, ...),
    // under the host's limit of connections per address.
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + static_cast<uint32_t>(index / 1000));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&src), sizeof src) != 0) fail_errno("bind a source address");
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&dst), sizeof dst) != 0 && errno != EINPROGRESS)
        fail_errno("connect");
    return fd;
}

class Clients {
public:
    // Connects COUNT clients to PORT: all at once, or (GREETED) keeping at
    // most a few connections open that the server has not greeted yet, so
    // that a server with a short listen backlog is not flooded.
    Clients(uint16_t port, int count, bool greeted) : clients_(static_cast<size_t>(count)), port_(port) {
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (!greeted)
            while (connected_ < clients_.size()) connect_next();
    }

    void connect_next() {
        const size_t i = connected_++;
        Client &c = clients_[i];
        c.fd = connect_to(port_, static_cast<int>(i));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<uint32_t>(i);
        if (::epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev) != 0) fail_errno("epoll_ctl for a client");
    }

    ~Clients() {
        for (Client &c : clients_)
            if (c.fd >= 0) ::close(c.fd);
        ::close(ep_);
    }
    Clients(const Clients &) = delete;
    Clients &operator=(const Clients &) = delete;

    size_t size() const { return clients_.size(); }

    // Logs every client on as L<index> and waits for the host menu.
    void log_on(const std::string &password, double timeout_s) {
        const int64_t deadline = now_ns() + static_cast<int64_t>(timeout_s * 1e9);
        constexpr size_t max_ungreeted = 32;
        // The host checks a few passwords of one address at once and lets
        // at most 256 more wait their turn (the next one is turned away): a
        // few passwords at a time go out, so a thousand callers from one
        // address never fill that queue, whatever a check costs.
        constexpr size_t max_checking = 8;
        size_t online = 0, greeted = 0, checking = 0;
        std::deque<size_t> asked_for_password;
        while (online < clients_.size()) {
            while (connected_ < clients_.size() && connected_ - greeted < max_ungreeted) connect_next();
            while (checking < max_checking && !asked_for_password.empty()) {
                send(clients_[asked_for_password.front()], password + "\r\n");
                asked_for_password.pop_front();
                ++checking;
            }
            if (now_ns() > deadline)
                fail(fmt::format("only {} of {} callers reached the host menu in {} s", online, clients_.size(),
                                 timeout_s));
            wait(100, [&](Client &c, size_t index) {
                static const char *const prompts[] = {"User id: ", "Password: ", "Choice ("};
                if (!c.negotiated) {
                    // Agree to the host's echo and go-ahead suppression, as a
                    // telnet client does; no window size.
                    send(c, "\xff\xfd\x01\xff\xfd\x03\xff\xfc\x1f");
                    c.negotiated = true;
                    ++greeted;
                }
                // The host asks where the cursor is to learn that the
                // terminal is ANSI; answer as an 80 x 24 terminal does.
                if (!c.probed && c.in.find("\x1b[6n") != std::string::npos) {
                    send(c, "\x1b[1;1R");
                    c.probed = true;
                }
                // A busy host may ask instead, when the answer came late.
                if (!c.asked_ansi && c.in.find("(Y/n) ") != std::string::npos) {
                    send(c, "y\r\n");
                    c.asked_ansi = true;
                }
                while (c.stage < 3) {
                    const auto at = c.in.find(prompts[c.stage]);
                    if (at == std::string::npos) break;
                    c.in.erase(0, at + std::strlen(prompts[c.stage]));
                    if (c.stage == 0) send(c, fmt::format("L{}\r\n", index));
                    if (c.stage == 1) asked_for_password.push_back(index);
                    if (c.stage == 2) --checking;
                    if (++c.stage == 3) ++online;
                }
                for (const char *refusal : {"Login incorrect", "Too many", "lines are busy", "cannot log you on"})
                    if (c.in.find(refusal) != std::string::npos)
                        fail(fmt::format("caller L{} was refused: {}", index, c.in));
            });
        }
        for (Client &c : clients_) c.in.clear();
    }

    // Types RATE keystrokes a second for SECONDS round the clients; returns
    // (send time, echo latency in ms) of each keystroke answered. A telnet
    // host echoes a rub-out as "\b \b", the echo floor echoes it as it is.
    std::vector<std::pair<int64_t, double>> type(double seconds, int rate, bool telnet_host) {
        std::vector<std::pair<int64_t, double>> samples;
        const int64_t start = now_ns();
        const int64_t end = start + static_cast<int64_t>(seconds * 1e9);
        const int64_t gap = 1000000000LL / rate;
        int64_t next_send = start;
        size_t next_client = 0;
        auto on_data = [&](Client &c, size_t) {
            if (c.sent_ns == 0) {
                c.in.clear();
                return;
            }
            if (c.in.find(c.expect) != std::string::npos) {
                samples.emplace_back(c.sent_ns, static_cast<double>(now_ns() - c.sent_ns) / 1e6);
                c.sent_ns = 0;
                c.in.clear();
            }
        };
        for (;;) {
            const int64_t t = now_ns();
            if (t >= end) break;
            while (next_send <= t) {
                Client &c = clients_[next_client];
                next_client = (next_client + 1) % clients_.size();
                next_send += gap;
                if (c.sent_ns != 0) continue;  // still waiting for its last echo
                const char key = c.letter_next ? 'x' : '\x7f';
                c.expect = c.letter_next ? "x" : (telnet_host ? "\b \b" : "\x7f");
                c.letter_next = !c.letter_next;
                c.in.clear();
                c.sent_ns = now_ns();
                send(c, std::string(1, key));
            }
            const int64_t wait_ms = std::max<int64_t>(0, (next_send - now_ns()) / 1000000);
            wait(static_cast<int>(wait_ms), on_data);
        }
        // Let the keystrokes still out come back (up to 10 s), so a stall at
        // the end of the window is counted too.
        const int64_t drain_end = now_ns() + 10000000000LL;
        while (now_ns() < drain_end &&
               std::any_of(clients_.begin(), clients_.end(), [](const Client &c) { return c.sent_ns != 0; }))
            wait(10, on_data);
        return samples;
    }

    // Waits up to MS for data; appends it to each client's buffer, then calls FN.
    template <typename Fn>
    void wait(int ms, Fn &&fn) {
        epoll_event ev[256];
        const int n = ::epoll_wait(ep_, ev, 256, ms);
        for (int i = 0; i < n; ++i) {
            const size_t index = ev[i].data.u32;
            Client &c = clients_[index];
            char buf[4096];
            for (;;) {
                const ssize_t got = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got > 0) {
                    c.in.append(buf, static_cast<size_t>(got));
                    continue;
                }
                if (got == 0) fail(fmt::format("connection {} closed by the server: {}", index, c.in));
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                if (errno == EINTR) continue;
                fail_errno(fmt::format("recv on connection {}", index));
            }
            fn(c, index);
        }
    }

private:
    static void send(Client &c, const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            else fail_errno("send");
        }
    }

    std::vector<Client> clients_;
    uint16_t port_ = 0;
    size_t connected_ = 0;
    int ep_ = -1;
};

// ---- the floor: a minimal epoll echo server ------------------------------------------

class EchoFloor {
public:
    explicit EchoFloor(uint16_t port) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) fail_errno("bind the echo floor");
        if (::listen(listen_fd_, 4096) != 0) fail_errno("listen on the echo floor");
        socklen_t len = sizeof a;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoFloor() {
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    EchoFloor(const EchoFloor &) = delete;
    EchoFloor &operator=(const EchoFloor &) = delete;

    uint16_t port() const { return port_; }
    // The serving thread's CPU seconds so far.
    double cpu() const { return cpu_seconds(fmt::format("/proc/self/task/{}/stat", tid_.load())); }

private:
    void serve() {
        tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
        const int ep = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listen_fd_;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd_, &ev);
        std::vector<int> conns;
        epoll_event ready[256];
        while (!stop_) {
            const int n = ::epoll_wait(ep, ready, 256, 50);
            for (int i = 0; i < n; ++i) {
                const int fd = ready[i].data.fd;
                if (fd == listen_fd_) {
                    for (;;) {
                        const int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                        if (c < 0) break;
                        const int one = 1;
                        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        epoll_event cev{};
                        cev.events = EPOLLIN;
                        cev.data.fd = c;
                        ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                        conns.push_back(c);
                    }
                    continue;
                }
                char buf[4096];
                const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got > 0) {
                    [[maybe_unused]] ssize_t sent = ::send(fd, buf, static_cast<size_t>(got), MSG_NOSIGNAL);
                } else if (got == 0) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                }
            }
        }
        for (int c : conns) ::close(c);
        ::close(ep);
    }

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> tid_{0};
    std::thread thread_;
};

// ---- the host --------------------------------------------------------------------

class HostProcess {
public:
    HostProcess(const Options &o, const fs::path &folder) : log_(folder / "host.log") {
        const pid_t pid = ::fork();
        if (pid < 0) fail_errno("fork");
        if (pid == 0) {
            const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            const std::string speed = fmt::format("{}", o.speed);
            pin_to(o.host_cpu);
            ::execl(o.program.c_str(), o.program.c_str(), "run", folder.c_str(), "--clock", o.clock.c_str(),
                    "--speed", speed.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        pid_ = pid;
    }
    ~HostProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // Waits until the host says it serves (its console log), or fails.
    void wait_ready(double timeout_s) const {
        const int64_t deadline = now_ns() + static_cast<int64_t>(timeout_s * 1e9);
        while (now_ns() < deadline) {
            if (log_text().find("serving") != std::string::npos) return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) fail("the host stopped at start-up:\n" + log_text());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        fail("the host did not start in time:\n" + log_text());
    }
    std::string log_text() const {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    double cpu() const { return cpu_seconds(fmt::format("/proc/{}/stat", pid_)); }

private:
    fs::path log_;
    pid_t pid_ = -1;
};

void write_config(const fs::path &folder, int callers, int group, uint16_t port, uint16_t console_port) {
    std::ofstream out(folder / "bbshost.toml");
    out << "[modules]\nnames = [\"VELKO\"]\n\n"
        << "[[listener]]\naddress = \"127.0.0.1\"\nport = " << port << "\ngroup = " << group << "\nchannels = " << callers
        << "\n\n[limits]\nmax_connections_per_address = 1000\n";
    if (console_port)
        out << "\n[web_console]\nenabled = true\naddress = \"127.0.0.1\"\nport = " << console_port << "\n";
    if (!out) fail("cannot write " + (folder / "bbshost.toml").string());
}

void add_accounts(const fs::path &folder, int callers, const std::string &class_name, const std::string &password) {
    bbshost::set_password_cost(bbshost::minimum_password_cost());
    bbshost::Database db(folder, bbshost::Database::Create::Never);
    bbshost::AccountStore store(db);
    bbshost::RoutineTransaction transaction(db);
    for (int i = 0; i < callers; ++i) {
        bbshost::NewAccount a;
        a.user_id = fmt::format("L{}", i);
        a.class_name = class_name;
        a.password = password;
        a.balance = 1000000000;
        store.add(a, "2026-12-21 00:00:00");
    }
    transaction.commit();
}

// A read-only API key of the web console, added to host.db.
std::string add_console_key(const fs::path &folder) {
    bbshost::Database db(folder, bbshost::Database::Create::Never);
    bbshost::ensure_api_key_table(db.handle());
    return bbshost::add_api_key(db.handle(), "load", true, "2026-12-21 00:00:00");
}

// One live page of the web console: GET /api/v1/events with KEY, read on a
// thread of this process (not the host's) until stop(); counts what came.
class LivePage {
public:
    LivePage(uint16_t port, const std::string &key) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) fail_errno("socket");
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) fail_errno("connect to the web console");
        const std::string request = fmt::format(
            "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nAccept: text/event-stream\r\n\r\n",
            key);
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            fail_errno("the live page's request");
        thread_ = std::thread([this] {
            std::vector<char> buffer(1 << 16);
            const std::string_view marker = "event: callers";
            std::string tail;
            for (;;) {
                const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
                if (n <= 0) return;
                bytes_ += static_cast<uint64_t>(n);
                // Count the events, a marker cut between two reads included.
                tail.append(buffer.data(), static_cast<size_t>(n));
                for (size_t at = tail.find(marker); at != std::string::npos; at = tail.find(marker, at + 1)) ++events_;
                tail.erase(0, tail.size() > marker.size() ? tail.size() - marker.size() + 1 : 0);
            }
        });
    }
    ~LivePage() { stop(); }
    void stop() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        fd_ = -1;
    }
    uint64_t bytes() const { return bytes_; }
    uint64_t events() const { return events_; }

private:
    int fd_ = -1;
    std::atomic<uint64_t> bytes_{0}, events_{0};
    std::thread thread_;
};

// The rows of the charge ledger, read on a connection of its own.
int64_t ledger_rows(const fs::path &folder) {
    sqlite3 *db = nullptr;
    const std::string path = (folder / "host.db").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        fail("cannot open " + path);
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *st = nullptr;
    int64_t rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ledger", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        rows = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rows < 0) fail("cannot count the ledger rows of " + path);
    return rows;
}

void print_echo(const char *what, const Stats &s, double cpu_share) {
    std::printf("%-22s %8zu %9.3f %9.3f %9.3f %8.1f%%\n", what, s.count, s.p50, s.p99, s.max, cpu_share * 100);
}

// A child process of this program: FN runs in it, pinned to CPU, and it
// ends when FN returns.
template <typename Fn>
pid_t child(int cpu, Fn &&fn) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) fail_errno("fork");
    if (pid == 0) {
        int rc = 0;
        try {
            pin_to(cpu);
            fn();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "load: %s\n", e.what());
            rc = 1;
        }
        std::fflush(stdout);
        _exit(rc);
    }
    return pid;
}

void write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_errno("write to a pipe");
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void read_all(int fd, void *data, size_t size) {
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("a child of the load program went away");
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// The floor's callers, in a process of their own: connected once, then typed
// at for SECONDS whenever the parent asks (a byte on COMMANDS), the echo
// latencies sent back on RESULTS (a count, then the values).
void floor_callers(const Options &o, double seconds, int commands, int results) {
    raise_fd_limit(o.callers + 64);
    Clients clients(o.floor_port, o.callers, false);
    char command = 0;
    while (::read(commands, &command, 1) == 1 && command == 'T') {
        const auto samples = clients.type(seconds, o.rate, false);
        const uint64_t n = samples.size();
        write_all(results, &n, sizeof n);
        for (const auto &sample : samples) write_all(results, &sample.second, sizeof sample.second);
    }
}

int run(const Options &o) {
    pin_to(o.load_cpu);
    raise_fd_limit(o.callers + 64);
    // In TMPDIR when set (a tmpfs there takes the disk's syncs out of the
    // figures), else /tmp.
    const char *tmpdir = std::getenv("TMPDIR");
    std::string folder_template =
        (fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / "velko-load-XXXXXX").string();
    if (!::mkdtemp(folder_template.data())) fail_errno("mkdtemp in " + fs::path(folder_template).parent_path().string());
    const fs::path base = folder_template;
    const fs::path folder = base / "data";
    struct Cleanup {
        fs::path path;
        bool keep;
        ~Cleanup() {
            std::error_code e;
            if (!keep) fs::remove_all(path, e);
        }
    } cleanup{base, o.keep};

    std::printf("load: %d callers of class %s on group %d, host clock from %s at speed %g, %g s idle, %g s typing "
                "at %d keys/s in %d alternating slices; cores: host %d, floor %d, load %d, floor load %d "
                "(-1: not pinned)\n",
                o.callers, o.class_name.c_str(), o.group, o.clock.c_str(), o.speed, o.idle_seconds, o.seconds, o.rate,
                o.slices, o.host_cpu, o.floor_cpu, o.load_cpu, o.floor_load_cpu);
    run_to_end({o.program, "init", "--demo", folder.string()}, base / "init.log");
    write_config(folder, o.callers, o.group, o.host_port, o.console_port);
    const std::string password = "load-test-password";
    int64_t t0 = now_ns();
    add_accounts(folder, o.callers, o.class_name, password);
    const std::string console_key = o.console_port ? add_console_key(folder) : std::string();
    std::printf("  %d accounts added in %.1f s\n", o.callers, static_cast<double>(now_ns() - t0) / 1e9);

    HostProcess host(o, folder);
    host.wait_ready(60);

    // The floor's server, a process of its own on its core.
    const pid_t floor_server = child(o.floor_cpu, [&] {
        raise_fd_limit(o.callers + 64);
        EchoFloor floor(o.floor_port);
        for (;;) ::pause();
    });
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap_server{floor_server};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The floor's callers' process, before the host's callers connect, so
    // that it holds none of their descriptors.
    const double slice_s = o.seconds / o.slices;
    int to_floor[2], from_floor[2];
    if (::pipe(to_floor) != 0 || ::pipe(from_floor) != 0) fail_errno("pipe");
    const pid_t floor_load = child(o.floor_load_cpu, [&] {
        ::close(to_floor[1]);
        ::close(from_floor[0]);
        floor_callers(o, slice_s, to_floor[0], from_floor[1]);
    });
    ::close(to_floor[0]);
    ::close(from_floor[1]);
    struct ReapLoad {
        pid_t pid;
        int commands;
        ~ReapLoad() {
            [[maybe_unused]] const ssize_t told = ::write(commands, "Q", 1);
            ::close(commands);
            ::waitpid(pid, nullptr, 0);
        }
    } reap_load{floor_load, to_floor[1]};
    t0 = now_ns();
    const double host_cpu_before_logon = host.cpu();
    Clients host_clients(o.host_port, o.callers, true);
    host_clients.log_on(password, 600);
    const double logon_s = static_cast<double>(now_ns() - t0) / 1e9;
    std::printf("  %d callers logged on in %.1f s (host CPU %.1f ms a logon)\n", o.callers, logon_s,
                (host.cpu() - host_cpu_before_logon) * 1000 / o.callers);

    const std::string floor_stat = fmt::format("/proc/{}/stat", floor_server);

    // Idle: everybody connected, nobody typing.
    double idle_share = 0;
    if (o.idle_seconds > 0) {
        const double c0 = host.cpu();
        t0 = now_ns();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.idle_seconds));
        idle_share = (host.cpu() - c0) / (static_cast<double>(now_ns() - t0) / 1e9);
    }

    // The same window with one live page of the web console open: what the
    // page costs the host is the difference.
    double page_share = 0;
    uint64_t page_bytes = 0, page_events = 0;
    const int64_t page_ledger_before = ledger_rows(folder);
    if (o.console_port && o.idle_seconds > 0) {
        LivePage page(o.console_port, console_key);
        const double c0 = host.cpu();
        t0 = now_ns();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.idle_seconds));
        page_share = (host.cpu() - c0) / (static_cast<double>(now_ns() - t0) / 1e9);
        page.stop();
        page_bytes = page.bytes();
        page_events = page.events();
    }
    const int64_t page_ledger_rows = ledger_rows(folder) - page_ledger_before;

    // Floor and host in alternating slices, typed at the same way.
    std::vector<double> floor_ms, host_ms;
    std::vector<std::pair<int64_t, double>> host_samples;
    std::vector<int64_t> host_slice_starts;
    double floor_cpu_s = 0, floor_wall_s = 0, host_cpu_s = 0, host_wall_s = 0;
    const int64_t ledger_before = ledger_rows(folder);
    const int64_t window_start = now_ns();
    for (int slice = 0; slice < o.slices; ++slice) {
        double c0 = cpu_seconds(floor_stat);
        t0 = now_ns();
        write_all(to_floor[1], "T", 1);
        uint64_t n = 0;
        read_all(from_floor[0], &n, sizeof n);
        for (uint64_t i = 0; i < n; ++i) {
            double ms = 0;
            read_all(from_floor[0], &ms, sizeof ms);
            floor_ms.push_back(ms);
        }
        floor_cpu_s += cpu_seconds(floor_stat) - c0;
        floor_wall_s += static_cast<double>(now_ns() - t0) / 1e9;

        c0 = host.cpu();
        t0 = now_ns();
        host_slice_starts.push_back(t0);
        const auto samples = host_clients.type(slice_s, o.rate, true);
        host_cpu_s += host.cpu() - c0;
        host_wall_s += static_cast<double>(now_ns() - t0) / 1e9;
        for (const auto &sample : samples) {
            host_ms.push_back(sample.second);
            host_samples.push_back(sample);
        }
    }
    const int64_t ledger_after = ledger_rows(folder);
    const double window_periods = static_cast<double>(now_ns() - window_start) / 1e6 / (15000.0 / o.speed);
    const Stats floor_stats = stats_of(floor_ms), hs = stats_of(host_ms);

    // Tick length as the callers feel it: the longest echo in each tick
    // period of each host slice (a period cut by the slice's end counts).
    const double tick_period_ms = 15000.0 / o.speed;
    std::vector<double> per_period;
    for (size_t slice = 0; slice < host_slice_starts.size(); ++slice) {
        const int64_t start = host_slice_starts[slice];
        const int64_t end = slice + 1 < host_slice_starts.size() ? host_slice_starts[slice + 1] : INT64_MAX;
        std::vector<double> periods;
        for (const auto &[sent, ms] : host_samples) {
            if (sent < start || sent >= end) continue;
            const auto period = static_cast<size_t>(static_cast<double>(sent - start) / 1e6 / tick_period_ms);
            if (period >= periods.size()) periods.resize(period + 1, 0);
            periods[period] = std::max(periods[period], ms);
        }
        per_period.insert(per_period.end(), periods.begin(), periods.end());
    }
    const Stats ticks = stats_of(per_period);

    std::printf("\n%-22s %8s %9s %9s %9s %9s\n", "echo (ms)", "keys", "p50", "p99", "max", "CPU");
    print_echo("epoll echo floor", floor_stats, floor_wall_s > 0 ? floor_cpu_s / floor_wall_s : 0);
    print_echo("bbshost", hs, host_wall_s > 0 ? host_cpu_s / host_wall_s : 0);
    std::printf("\np99 ratio host/floor: %.2f; max ratio host/floor: %.2f\n",
                floor_stats.p99 > 0 ? hs.p99 / floor_stats.p99 : 0.0,
                floor_stats.max > 0 ? hs.max / floor_stats.max : 0.0);
    std::printf("host CPU, %d callers idle for %g s: %.2f%% of one core\n", o.callers, o.idle_seconds,
                idle_share * 100);
    if (o.console_port)
        std::printf("host CPU, %d callers idle for %g s with one live page of the web console: %.2f%% of one core "
                    "(%llu events, %.1f MB, %lld ledger rows folded meanwhile); the page's share: %.2f%% (target: under 3%%)\n",
                    o.callers, o.idle_seconds, page_share * 100, static_cast<unsigned long long>(page_events),
                    static_cast<double>(page_bytes) / 1e6, static_cast<long long>(page_ledger_rows),
                    (page_share - idle_share) * 100);
    std::printf("tick periods of %.0f ms: %zu; longest echo per period: median %.1f ms, max %.1f ms "
                "(the floor's longest echo: %.1f ms)\n",
                tick_period_ms, ticks.count, ticks.p50, ticks.max, floor_stats.max);
    std::printf("ledger rows written over the slices (floor and host): %lld (%.0f a tick period)\n",
                static_cast<long long>(ledger_after - ledger_before),
                static_cast<double>(ledger_after - ledger_before) / std::max(1.0, window_periods));
    if (o.keep) std::printf("data folder and host log kept in %s\n", base.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        Options o = parse_options(argc, argv);
        // An idle host still charges its callers at every tick: the idle
        // window spans two tick periods (15 host seconds each), so that its
        // CPU share counts the ticks and not only the quiet between them.
        if (o.idle_seconds < 0) o.idle_seconds = std::max(10.0, 2 * 15 / o.speed);
        return run(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "load: %s\n", e.what());
        return 1;
    }
}
