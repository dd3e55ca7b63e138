// flood_e2e_test.cpp - many connections at once over real sockets: a burst
// of callers all answered, refused callers let go at once and logged in one
// line per interval, and a flood that reaches the descriptor limit while a
// logged-on caller is still charged every tick. Each over a telnet listener
// and over an ssh listener.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/accounts/account_store.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

// A non-blocking connect to 127.0.0.1:PORT; the socket, or -1.
int connect_raw(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Raw callers that only read (as netcat would): what each has received.
struct RawCallers {
    std::vector<int> fds;
    std::vector<std::string> received;
    std::vector<bool> hung_up;  // the host closed the connection

    explicit RawCallers(uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connect_raw(port);
            if (fd < 0) break;
            fds.push_back(fd);
        }
        received.resize(fds.size());
        hung_up.resize(fds.size());
    }
    ~RawCallers() {
        for (int fd : fds) ::close(fd);
    }
    void poll() {
        char buffer[4096];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (hung_up[i]) continue;
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) received[i].append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ENOTCONN))
                hung_up[i] = true;
        }
    }
    std::size_t with(std::string_view part) const {
        std::size_t n = 0;
        for (const std::string &r : received) n += r.find(part) != std::string::npos;
        return n;
    }
    std::size_t closed() const {
        std::size_t n = 0;
        for (bool h : hung_up) n += h;
        return n;
    }
};

// Turns HOST's loop and polls CALLERS (and CLIENT) until DONE or TIMEOUT_MS.
bool pump_raw(NetTestHost &host, RawCallers &callers, const std::function<bool()> &done, int timeout_ms,
              TelnetClient *client = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        host.host().loop().run_once(2);
        callers.poll();
        if (client) client->poll();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

std::size_t log_lines_with(const NetTestHost &host, std::string_view part) {
    std::size_t n = 0;
    for (const std::string &line : host.log()) n += line.find(part) != std::string::npos;
    return n;
}

std::size_t charges_of(NetTestHost &host, const std::string &user) {
    LedgerFilter filter;
    filter.user_id = user;
    std::vector<LedgerRow> rows = host.host().accounts().ledger(filter);
    std::erase_if(rows, [](const LedgerRow &row) { return row.kind != CHARGE_TIME; });
    return rows.size();
}

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Sets the soft descriptor limit for the test and puts the old one back.
class SoftLimit {
public:
    explicit SoftLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = soft;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SoftLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

// A child process that opens COUNT connections to PORT and keeps them until
// the parent lets it go (or dies): a flood from another program, with
// descriptors of its own.
class FloodProcess {
public:
    FloodProcess(uint16_t port, int count) {
        int go[2];
        if (::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            ::close(go[1]);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            for (int i = 0; i < count; ++i) connect_raw(port);
            char byte;
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(go[0]);
        release_ = go[1];
    }
    ~FloodProcess() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// A way in: the listener the flood comes to, and the host's first words there.
struct Way {
    const char *name;
    std::size_t listener;     // NetTestHost's listener index
    std::string_view first;   // what the host sends a caller first
};

const Way kTelnet{"telnet", 0, "\x1b[6n"};  // the terminal probe
const Way kSsh{"ssh", 2, "SSH-2.0-"};        // the version line

// The flood's listener gets CHANNELS channels.
void give_channels(NetTestOptions &options, const Way &way, int16_t channels) {
    if (way.listener == kSsh.listener) options.ssh_channels = channels;
    else options.group1_channels = channels;
}

void PrintTo(const Way &way, std::ostream *out) { *out << way.name; }

class FloodEndToEnd : public ::testing::TestWithParam<Way> {};

TEST_P(FloodEndToEnd, BurstOfCallersAllGetThePrompt) {
    // The test's own sockets and the host's share this process's limit.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 4096) GTEST_SKIP() << "needs 4096 descriptors, the hard limit is " << limit.rlim_max;
    const Way &way = GetParam();
    NetTestOptions options;
    give_channels(options, way, 1000);
    options.limits.max_connections_per_address = 0;
    NetTestHost host(options);  // raises the soft limit to the hard limit
    constexpr int kCallers = 1000;
    RawCallers burst(host.port(way.listener), kCallers);
    ASSERT_EQ(burst.fds.size(), std::size_t(kCallers));
    // Answered in a fraction of a second with a queue that takes them all;
    // with a short queue the kernel drops most and they retry for seconds.
    EXPECT_TRUE(pump_raw(host, burst, [&] { return burst.with(way.first) == kCallers; }, 10000))
        << burst.with(way.first) << " of " << kCallers << " were answered";
    EXPECT_EQ(burst.closed(), 0u);
    EXPECT_EQ(host.net().caller_count(), std::size_t(kCallers));
}

TEST_P(FloodEndToEnd, RefusedCallersAreLetGoAtOnceAndLoggedOncePerInterval) {
    const Way &way = GetParam();
    NetTestOptions options;
    give_channels(options, way, 4);
    options.limits.max_connections_per_address = 2;
    options.net = [](NetOptions &net) { net.refusal_log_interval_ms = 300; };
    NetTestHost host(options);
    RawCallers two(host.port(way.listener), 2);
    ASSERT_TRUE(pump_raw(host, two, [&] { return two.with(way.first) == 2; }, 5000));
    constexpr int kRefused = 50;
    RawCallers refused(host.port(way.listener), kRefused);
    ASSERT_EQ(refused.fds.size(), std::size_t(kRefused));
    ASSERT_TRUE(pump_raw(host, refused, [&] { return refused.closed() == kRefused; }, 5000));
    EXPECT_EQ(refused.with("Too many connections from your address (at most 2). Goodbye.\r\n"),
              std::size_t(kRefused));
    // Nothing stays behind for a refused call: no caller, no linger.
    EXPECT_EQ(host.net().caller_count(), 2u);
    EXPECT_EQ(log_lines_with(host, "refused a caller from 127.0.0.1: too many connections from the address "
                                   "(at most 2)"),
              1u);
    // The others in one summary once the interval is over.
    ASSERT_TRUE(pump_raw(host, refused, [&] { return host.logged("refused 49 more callers in"); }, 5000));
    EXPECT_TRUE(host.logged("49 too many connections from the address"));
    EXPECT_EQ(log_lines_with(host, "refused a caller"), 1u);
    EXPECT_EQ(log_lines_with(host, "more caller"), 1u);
    two.poll();
    EXPECT_EQ(two.closed(), 0u);
}

TEST_P(FloodEndToEnd, FloodAtTheDescriptorLimitLeavesTheDatabaseItsDescriptors) {
    constexpr int kReserve = 64;
    constexpr int kRoomForCallers = 100;
    // Everything the host opens at start-up fits; then room for about 100
    // callers above the reserve.
    SoftLimit soft(rlim_t(open_descriptors() + 40 + kReserve + kRoomForCallers));
    ASSERT_TRUE(soft.ok());
    const Way &way = GetParam();
    NetTestOptions options;
    options.group1_channels = 2;
    give_channels(options, way, 1000);  // more lines than descriptors
    options.limits.max_connections_per_address = 0;
    options.net = [](NetOptions &net) {
        net.raise_descriptor_limit = false;
        net.descriptor_reserve = kReserve;
    };
    NetTestHost host(options);
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));

    FloodProcess flood(host.port(way.listener), 2000);
    ASSERT_TRUE(flood.started());
    RawCallers none(host.port(way.listener), 0);
    // Until the host is at its limit: callers refused for the reserve (or,
    // were there none, accepting failed for want of descriptors).
    ASSERT_TRUE(pump_raw(
        host, none, [&] { return host.logged("descriptor reserve") || host.logged("cannot accept a caller"); },
        20000, anna.get()));
    EXPECT_TRUE(host.logged("refused a caller from 127.0.0.1: descriptor reserve"));
    EXPECT_FALSE(host.logged("cannot accept a caller"));
    EXPECT_LE(host.net().caller_count(), std::size_t(kRoomForCallers + 40 + 1));

    // Every tick charges Anna while the flood holds every descriptor it got.
    const std::size_t before = charges_of(host, "Anna");
    for (int tick = 0; tick < 4; ++tick) {
        host.advance(15);
        host.pump_for(20, {anna.get()});
    }
    EXPECT_EQ(charges_of(host, "Anna"), before + 4);
    for (const std::string &line : host.log()) EXPECT_EQ(line.find("unable to open"), std::string::npos) << line;
    anna->take();
    ASSERT_TRUE(host.say(*anna, "A", kMenuPrompt));
    EXPECT_TRUE(anna->contains("Balance:  4980 credits")) << anna->text();
}

INSTANTIATE_TEST_SUITE_P(Ways, FloodEndToEnd, ::testing::Values(kTelnet, kSsh),
                         [](const ::testing::TestParamInfo<Way> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bbshost::test
