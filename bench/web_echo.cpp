// web_echo.cpp - echo latency over WebSocket next to the telnet path's, in
// one run of a live host, with N idle callers on each.
//
//   build/bench/web_echo [--callers N] [--keystrokes K] [--bbshost PROGRAM]
//
// Makes a demo data folder with the `bbshost` program (`bbshost init
// --demo`), gives it a telnet listener and a web listener of N + 4 channels
// each (group 3, which no demo schedule charges) and no cap per address,
// starts `bbshost run` on it, and connects N idle callers to each listener
// (telnet sockets and WebSockets, all at the user id prompt). Then one
// telnet caller and one browser caller type at the same prompt, taking
// turns in rounds of 50 keystrokes, K keystrokes each: a letter, then a
// rub-out, so the line never grows; each keystroke waits for its echo
// ("a", or "\b \b") before the next. Printed: p50, p99 and the longest
// echo of each path, and the WebSocket p99 over the telnet p99.
//
// Both paths run the same line editor in the same loop: what differs is the
// framing (telnet and libtelnet, or HTTP upgrade and wslay).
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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

int64_t now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
        fail("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(fmt::format("socket: {}", std::strerror(errno)));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0; ++attempt) {
        if (attempt > 200) fail(fmt::format("connect to {}: {}", port, std::strerror(errno)));
        ::usleep(20000);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) fail(fmt::format("send: {}", std::strerror(errno)));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads FD (blocking, with a deadline) until DONE(received) holds.
template <class Done>
void read_until(int fd, std::string &received, Done done, int timeout_ms = 10000) {
    const int64_t deadline = now_ns() + int64_t(timeout_ms) * 1000000;
    while (!done(received)) {
        pollfd p{fd, POLLIN, 0};
        const int left = static_cast<int>(std::max<int64_t>((deadline - now_ns()) / 1000000, 0));
        if (left == 0 || ::poll(&p, 1, left) <= 0) fail("no answer from the host in time");
        char buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) fail("the host closed a connection");
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ws_frame(std::string_view payload) {
    std::string frame = "\x81";
    frame += static_cast<char>(0x80 | payload.size());  // short text messages only
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

std::string ws_upgrade(int port) {
    return fmt::format("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nOrigin: http://127.0.0.1:{0}\r\n"
                       "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
                       port);
}

// The payloads of the server frames in BYTES (whole frames only; the rest
// stays in BYTES).
std::string ws_payloads(std::string &bytes) {
    std::string out;
    for (;;) {
        if (bytes.size() < 2) break;
        std::size_t length = static_cast<unsigned char>(bytes[1]) & 0x7f, at = 2;
        if (length == 126) {
            if (bytes.size() < 4) break;
            length = std::size_t(static_cast<unsigned char>(bytes[2])) << 8 | static_cast<unsigned char>(bytes[3]);
            at = 4;
        }
        if (bytes.size() < at + length) break;
        out += bytes.substr(at, length);
        bytes.erase(0, at + length);
    }
    return out;
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
};

Stats stats_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    return {at(0.50), at(0.99), ms.back()};
}

// A caller that types and times its echoes: telnet or WebSocket.
class Typist {
public:
    Typist(int port, bool websocket) : websocket_(websocket) {
        fd_ = connect_to(port);
        if (websocket_) {
            send_all(fd_, ws_upgrade(port));
            read_until(fd_, raw_, [](const std::string &r) { return r.find("\r\n\r\n") != std::string::npos; });
            if (!raw_.starts_with("HTTP/1.1 101 ")) fail("the WebSocket upgrade was refused");
            raw_.erase(0, raw_.find("\r\n\r\n") + 4);
            // The terminal's size, then the answer to the cursor query.
            send_all(fd_, std::string("\x82\x85\0\0\0\0\x01\0\x50\0\x18", 11));
        }
        wait_for("\x1b[6n");
        type("\x1b[1;1R");
        wait_for("User id: ");
    }
    ~Typist() { ::close(fd_); }

    // One keystroke and its echo: the latency in ms.
    double keystroke(std::string_view key, std::string_view echo) {
        text_.clear();
        const int64_t start = now_ns();
        type(key);
        wait_for(echo);
        return double(now_ns() - start) / 1e6;
    }

private:
    void type(std::string_view key) { send_all(fd_, websocket_ ? ws_frame(key) : std::string(key)); }
    void wait_for(std::string_view part) {
        read_until(fd_, raw_, [&](std::string &raw) {
            take(raw);
            return text_.find(part) != std::string::npos;
        });
    }
    // Moves what arrived into the text: frames unwrapped, or telnet
    // negotiation answered (DO ECHO and SGA, refuse the rest) and dropped.
    void take(std::string &raw) {
        if (websocket_) {
            text_ += ws_payloads(raw);
            return;
        }
        std::string answer;
        std::size_t i = 0;
        for (; i < raw.size(); ++i) {
            const auto c = static_cast<unsigned char>(raw[i]);
            if (c != 255) {
                text_ += raw[i];
                continue;
            }
            if (i + 2 >= raw.size()) break;
            const auto command = static_cast<unsigned char>(raw[i + 1]);
            const auto option = static_cast<unsigned char>(raw[i + 2]);
            if (command == 251) answer += {'\xff', static_cast<char>(option == 1 || option == 3 ? 253 : 254), static_cast<char>(option)};
            if (command == 253) answer += {'\xff', static_cast<char>(option == 3 ? 251 : 252), static_cast<char>(option)};
            i += 2;
        }
        raw.erase(0, i);
        if (!answer.empty()) send_all(fd_, answer);
    }

    int fd_ = -1;
    bool websocket_;
    std::string raw_;
    std::string text_;
};

// Opens COUNT idle callers on PORT; for WebSockets at most 6 upgrades are
// waiting at once, as a browser keeps them.
std::vector<int> idle_callers(int port, int count, bool websocket) {
    std::vector<int> fds;
    std::vector<int> waiting;
    const auto settle = [&](std::size_t most) {
        while (waiting.size() > most) {
            std::string head;
            read_until(waiting.front(), head, [](const std::string &r) { return r.find("\r\n\r\n") != std::string::npos; });
            if (!head.starts_with("HTTP/1.1 101 ")) fail("an idle caller's upgrade was refused: " + head.substr(0, 40));
            waiting.erase(waiting.begin());
        }
    };
    for (int i = 0; i < count; ++i) {
        const int fd = connect_to(port);
        fds.push_back(fd);
        if (websocket) {
            send_all(fd, ws_upgrade(port));
            waiting.push_back(fd);
            settle(5);
        }
    }
    settle(0);
    return fds;
}

}  // namespace

int main(int argc, char **argv) {
    int callers = 1000;
    int keystrokes = 20000;
    std::string program = BBSHOST_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--callers") callers = std::stoi(argv[i + 1]);
        else if (a == "--keystrokes") keystrokes = std::stoi(argv[i + 1]);
        else if (a == "--bbshost") program = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: web_echo [--callers N] [--keystrokes K] [--bbshost PROGRAM]\n");
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    char pattern[] = "/tmp/web-echo-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path folder = root / "data";
    pid_t host = -1;
    int status = 0;
    try {
        if (std::system(fmt::format("'{}' init --demo '{}' > /dev/null", program, folder.string()).c_str()) != 0)
            fail("bbshost init --demo failed");
        std::ifstream in(folder / "bbshost.toml");
        std::stringstream text;
        text << in.rdbuf();
        std::string config = text.str();
        const std::size_t first = config.find("[[listener]]");
        const std::size_t limits = config.find("[limits]");
        const int telnet_port = free_port(), web_port = free_port();
        config = config.substr(0, first) +
                 fmt::format("[[listener]]\naddress = \"127.0.0.1\"\nport = {}\ngroup = 3\nchannels = {}\n\n"
                             "[[listener]]\nkind = \"web\"\naddress = \"127.0.0.1\"\nport = {}\ngroup = 3\n"
                             "channels = {}\n\n[limits]\nmax_connections_per_address = 0\nlogin_timeout = 3600\n",
                             telnet_port, callers + 4, web_port, callers + 4) +
                 config.substr(limits + std::string("[limits]\n").size());
        std::ofstream(folder / "bbshost.toml") << config;

        host = ::fork();
        if (host < 0) fail("fork");
        if (host == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program.c_str(), program.c_str(), "run", folder.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        std::vector<int> idle = idle_callers(telnet_port, callers, false);
        std::vector<int> idle_ws = idle_callers(web_port, callers, true);
        Typist telnet(telnet_port, false);
        Typist web(web_port, true);
        std::vector<double> telnet_ms, web_ms;
        for (int done = 0; done < keystrokes; done += 50) {
            for (Typist *typist : {&telnet, &web}) {
                std::vector<double> &out = typist == &telnet ? telnet_ms : web_ms;
                for (int k = 0; k < 50; k += 2) {
                    out.push_back(typist->keystroke("a", "a"));
                    out.push_back(typist->keystroke("\x7f", "\b \b"));
                }
            }
        }
        const Stats t = stats_of(telnet_ms), w = stats_of(web_ms);
        std::printf("echo at the user id prompt, %d idle telnet and %d idle WebSocket callers, %zu keystrokes each\n",
                    callers, callers, telnet_ms.size());
        std::printf("%-12s %9s %9s %9s\n", "path", "p50 ms", "p99 ms", "max ms");
        std::printf("%-12s %9.3f %9.3f %9.3f\n", "telnet", t.p50, t.p99, t.max);
        std::printf("%-12s %9.3f %9.3f %9.3f\n", "websocket", w.p50, w.p99, w.max);
        std::printf("websocket p99 / telnet p99: %.2f (target: at most 2)\n", w.p99 / t.p99);
        for (int fd : idle) ::close(fd);
        for (int fd : idle_ws) ::close(fd);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web_echo: %s\n", e.what());
        status = 1;
    }
    if (host > 0) {
        ::kill(host, SIGTERM);
        ::waitpid(host, nullptr, 0);
    }
    fs::remove_all(root);
    return status;
}
