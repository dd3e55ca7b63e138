// web_abuse_e2e_test.cpp - the telnet listener's abuse rows for the web
// listener: a flood of connections that never send a request, a client that
// sends a request a byte now and then, the cap on connections from one
// address (pages and callers alike), and the descriptors kept for the data
// files (a page's connections have a cap of their own, the callers the
// telnet cap, counted across kinds); each while a browser caller is on.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/net/listener.h"
#include "web_test_host.h"

namespace bbshost::test {
namespace {

// Raw sockets that read what the host sends, until it closes them.
struct RawSockets {
    std::vector<int> fds;
    std::vector<std::string> received;
    std::vector<bool> closed;
    RawSockets(uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = connect_loopback(port);
            if (fd < 0) break;
            fds.push_back(fd);
        }
        received.resize(fds.size());
        closed.resize(fds.size());
    }
    ~RawSockets() {
        for (int fd : fds) ::close(fd);
    }
    void poll() {
        char buffer[4096];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            while (!closed[i]) {
                const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) received[i].append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed[i] = true;
                if (n <= 0) break;
            }
        }
    }
    std::size_t closed_count() const { return static_cast<std::size_t>(std::count(closed.begin(), closed.end(), true)); }
    std::size_t with(std::string_view part) const {
        std::size_t n = 0;
        for (const std::string &r : received) n += r.find(part) != std::string::npos;
        return n;
    }
};

NetTestOptions short_request_time(NetTestOptions options = {}) {
    std::function<void(NetOptions &)> before = options.net;
    options.net = [before](NetOptions &net) {
        if (before) before(net);
        net.http_request_timeout_ms = 300;
    };
    return with_web_listener(options);
}

TEST(WebAbuse, FloodOfSilentConnectionsIsClosedAtTheRequestTimeWhileACallerIsServed) {
    NetTestOptions options;
    options.limits.max_connections_per_address = 0;
    options.net = [](NetOptions &net) { net.web_connections_per_address = 0; };
    NetTestHost host(short_request_time(options));
    auto anna = ws_logged_in(host, "Anna");
    ASSERT_TRUE(anna);
    RawSockets flood(host.port(kWebListener), 300);
    ASSERT_EQ(flood.fds.size(), 300u);
    // The caller is answered while the flood waits.
    ASSERT_TRUE(ws_say(host, *anna, "w", kMenuPrompt));
    EXPECT_TRUE(host.pump_until(
        [&] {
            flood.poll();
            anna->poll();
            return flood.closed_count() == flood.fds.size();
        },
        {}, 10000))
        << flood.closed_count() << " of 300 closed";
    EXPECT_EQ(flood.with("HTTP/"), 0u);  // silent connections are closed without a word
    EXPECT_EQ(host.net().caller_count(), 1u);
    anna->poll();
    EXPECT_FALSE(anna->closed());
}

TEST(WebAbuse, ARequestSentAByteAtATimeGetsNoMoreThanTheRequestTime) {
    NetTestHost host(short_request_time());
    const int fd = connect_loopback(host.port(kWebListener));
    ASSERT_GE(fd, 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'z');
    std::string answer;
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        ::send(fd, &request[i], 1, MSG_NOSIGNAL);
        host.pump_until(
            [&] {
                char buffer[1024];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
                if (n == 0) closed = true;
                return closed;
            },
            {}, 20);
    }
    ::close(fd);
    EXPECT_TRUE(closed);  // well before the 100-odd bytes took their 2 s
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << answer;
}

TEST(WebAbuse, CallersPerAddressAreCappedAcrossKindsAndPageLoadsHaveTheirOwnCap) {
    NetTestOptions options;
    options.limits.max_connections_per_address = 2;
    options.net = [](NetOptions &net) { net.web_connections_per_address = 3; };
    NetTestHost host(with_web_listener(options, 4));
    auto anna = ws_logged_in(host, "Anna");
    auto bert = ws_logged_in(host, "Bert");
    ASSERT_TRUE(anna && bert);
    // A third caller from the address, on the web or on telnet: refused on
    // its own line.
    WsClient third(host.port(kWebListener), page_origin(host));
    EXPECT_TRUE(pump_ws(host, third, [&] { return third.closed(); }));
    EXPECT_TRUE(third.contains("Too many connections from your address (at most 2). Goodbye."));
    auto telnet = host.connect(0);
    EXPECT_TRUE(host.pump_until([&] { return telnet->closed(); }, {telnet.get()}));
    EXPECT_TRUE(telnet->contains("Too many connections from your address (at most 2)."));
    // Page loads: three connections at once from the address, the fourth is
    // answered 503 and closed at once; the three stay.
    auto pages = std::make_unique<RawSockets>(host.port(kWebListener), 3);
    host.pump_until([] { return false; }, {}, 100);  // the host accepts them
    RawSockets over(host.port(kWebListener), 1);
    EXPECT_TRUE(host.pump_until(
        [&] {
            over.poll();
            return over.closed_count() == 1;
        },
        {}));
    EXPECT_EQ(over.with("HTTP/1.1 503 Service Unavailable\r\n"), 1u);
    EXPECT_EQ(over.with("Too many connections from your address."), 1u);
    pages->poll();
    EXPECT_EQ(pages->closed_count(), 0u);
    pages.reset();  // the page loads are over
    // The refused caller is gone once it has closed.
    EXPECT_TRUE(host.pump_until([&] { return host.net().caller_count() == 2; }, {}));
    // A caller going frees its place for the next.
    bert->close_frame();
    ASSERT_TRUE(pump_ws(host, *bert, [&] { return host.net().caller_count() == 1; }));
    host.pump_until([] { return false; }, {}, 50);
    WsClient again(host.port(kWebListener), page_origin(host));
    EXPECT_TRUE(pump_ws(host, again, [&] { return again.contains("User id: "); }))
        << again.text() << ::testing::PrintToString(host.log());
    anna->poll();
    EXPECT_FALSE(anna->closed());
}

int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(WebAbuse, DescriptorReserveTurnsTheFloodAwayAndKeepsTheCallerServed) {
    NetTestOptions options;
    options.limits.max_connections_per_address = 0;
    options = with_web_listener(options);
    std::function<void(NetOptions &)> before = options.net;
    options.net = [before](NetOptions &net) {
        if (before) before(net);
        net.raise_descriptor_limit = false;
        net.web_connections_per_address = 0;
        // Room for the listeners, the loop's own descriptors and a few dozen
        // callers; the rest of the limit is kept.
        net.descriptor_reserve = std::max(0, descriptor_limit() - (open_descriptors() + 60));
    };
    NetTestHost host(options);
    auto anna = ws_logged_in(host, "Anna");
    ASSERT_TRUE(anna);
    RawSockets flood(host.port(kWebListener), 120);
    ASSERT_EQ(flood.fds.size(), 120u);
    EXPECT_TRUE(host.pump_until(
        [&] {
            flood.poll();
            return flood.with("The host is busy. Please call again later.") > 0;
        },
        {}));
    EXPECT_TRUE(host.logged("refused"));
    ASSERT_TRUE(ws_say(host, *anna, "w", kMenuPrompt));
}

}  // namespace
}  // namespace bbshost::test
