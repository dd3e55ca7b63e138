// web_e2e_test.cpp - browser callers on the whole host over real loopback
// sockets, through the host's own loop: the page and its scripts served,
// requests it does not serve refused, a WebSocket from another site
// refused, and a caller on a WebSocket that logs in, reaches the module's
// console, opens the rate form and resizes its window, and hangs up, as a
// telnet caller does.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "bbshost/web/web_assets.h"
#include "web_test_host.h"

namespace bbshost::test {
namespace {

// One HTTP exchange on a new connection: sends REQUEST, reads until the
// host closes or the answer is whole (by its Content-Length).
std::string http_exchange(NetTestHost &host, const std::string &request) {
    const int fd = connect_loopback(host.port(kWebListener));
    EXPECT_GE(fd, 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    host.pump_until(
        [&] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) {
                    answer.append(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0) return true;
                break;
            }
            const std::size_t head = answer.find("\r\n\r\n");
            const std::size_t length_at = answer.find("Content-Length: ");
            if (head == std::string::npos || length_at == std::string::npos) return false;
            return answer.size() >= head + 4 + std::stoul(answer.substr(length_at + 16));
        },
        {});
    ::close(fd);
    return answer;
}

std::string get(const std::string &path, const std::string &method = "GET") {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

bool has(const std::string &text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(WebEndToEnd, ServesThePageAndItsScriptsAndNothingElse) {
    NetTestHost host(with_web_listener());
    const std::string page = http_exchange(host, get("/"));
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page.substr(0, 200);
    EXPECT_TRUE(has(page, "Content-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(has(page, "Content-Security-Policy: default-src 'none'; script-src 'self';"));
    EXPECT_TRUE(has(page, "<script src=\"/assets/terminal.js\"></script>"));
    // Nothing on the page names another host.
    const std::string body = page.substr(page.find("\r\n\r\n"));
    EXPECT_FALSE(has(body, "://"));
    EXPECT_FALSE(has(body, "\"//"));
    const std::string script = http_exchange(host, get("/assets/terminal.js"));
    EXPECT_TRUE(script.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(has(script, "Content-Type: text/javascript; charset=utf-8\r\n"));
    EXPECT_TRUE(has(script, "new WebSocket("));
    if (web_terminal_built()) {
        const std::string xterm = http_exchange(host, get("/assets/xterm.js"));
        EXPECT_TRUE(xterm.starts_with("HTTP/1.1 200 OK\r\n"));
        EXPECT_GT(xterm.size(), 100000u);
    }
    const std::string head = http_exchange(host, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(head.ends_with("\r\n\r\n"));  // the length, not the body

    const struct {
        std::string request;
        std::string status;
    } refused[] = {
        {get("/etc/passwd"), "HTTP/1.1 404 "},
        {get("/assets/../index.html"), "HTTP/1.1 404 "},
        {get("/", "POST"), "HTTP/1.1 405 "},
        {get("/", "DELETE"), "HTTP/1.1 405 "},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/2.0\r\nHost: h\r\n\r\n", "HTTP/1.1 505 "},
        {"\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400 "},  // TLS to a plain listener
        {"GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n", "HTTP/1.1 414 "},
        {get("/ws"), "HTTP/1.1 426 "},  // no upgrade
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.request.substr(0, 40));
        const std::string answer = http_exchange(host, c.request);
        EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 100);
    }
    EXPECT_EQ(host.net().caller_count(), 0u);
}

TEST(WebEndToEnd, WebSocketFromAnotherSiteIsRefused) {
    NetTestHost host(with_web_listener());
    for (const char *origin : {"http://evil.example", "", "http://127.0.0.1:1"}) {
        SCOPED_TRACE(origin);
        WsClient client(host.port(kWebListener), origin);
        pump_ws(host, client, [&] { return client.closed(); });
        EXPECT_TRUE(client.response_head().starts_with("HTTP/1.1 403 ")) << client.response_head();
        EXPECT_FALSE(client.upgraded());
    }
    EXPECT_TRUE(host.logged("refused: Origin http://evil.example is not this host's"));
    EXPECT_EQ(host.net().caller_count(), 0u);
    // The page's own origin, by either loopback name, is let in.
    for (const std::string &origin : {page_origin(host), "http://localhost:" + std::to_string(host.port(kWebListener))}) {
        WsClient client(host.port(kWebListener), origin);
        EXPECT_TRUE(pump_ws(host, client, [&] { return client.contains("User id: "); })) << origin;
        EXPECT_TRUE(client.upgraded());
        EXPECT_TRUE(has(client.response_head(), "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    }
}

TEST(WebEndToEnd, BrowserCallerReachesTheRateFormAndResizesIt) {
    NetTestHost host(with_web_listener());
    auto sysop = ws_logged_in(host, "SYSOP");
    ASSERT_TRUE(sysop);
    EXPECT_EQ(sysop->cursor_queries(), 1);  // answered: ANSI without a question
    EXPECT_FALSE(sysop->contains("ANSI colour and full-screen forms?"));
    EXPECT_TRUE(host.logged("channel 4: call from 127.0.0.1"));
    EXPECT_TRUE(host.logged("channel 4 SYSOP: logon"));
    ASSERT_TRUE(ws_say(host, *sysop, "v r", kRateMenuPrompt));
    sysop->take();
    ASSERT_TRUE(ws_say(host, *sysop, "a", "Rate Schedule"));
    // A window too small for the form is told so; the form comes back at 80x24.
    sysop->take();
    sysop->resize(60, 20);
    ASSERT_TRUE(pump_ws(host, *sysop, [&] { return sysop->contains("Forms need an 80x24 window; yours is 60x20."); }));
    sysop->take();
    sysop->resize(100, 30);
    ASSERT_TRUE(pump_ws(host, *sysop, [&] { return sysop->contains("Rate Schedule"); }));
    // Ctrl-X leaves the form for the rate menu.
    sysop->type("\x18");
    ASSERT_TRUE(pump_ws(host, *sysop, [&] { return sysop->contains(kRateMenuPrompt); })) << sysop->text();
    ASSERT_TRUE(ws_say(host, *sysop, "x", "Choice"));
    // Hanging up logs the caller off.
    sysop->close_frame(1001);
    ASSERT_TRUE(pump_ws(host, *sysop, [&] { return host.logged("channel 4 SYSOP: logoff: hung up"); }));
    EXPECT_TRUE(pump_ws(host, *sysop, [&] { return host.net().caller_count() == 0; }));
}

TEST(WebEndToEnd, FramesSentWithTheUpgradeAreReadOnceTheCallerIsThere) {
    NetTestHost host(with_web_listener());
    const uint16_t port = host.port(kWebListener);
    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    // The upgrade, the answer to the cursor query and the user id, in one
    // write: the caller reads them in order once it has asked its question.
    const std::string bytes = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Origin: " + page_origin(host) + "\r\n\r\n" +
                              client_frame(0x1, "\x1b[1;1R") + client_frame(0x1, "SYSOP\r");
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    EXPECT_TRUE(host.pump_until(
        [&] {
            char buffer[8192];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            return got.find("Password: ") != std::string::npos;
        },
        {}))
        << got;
    EXPECT_EQ(got.find("ANSI colour and full-screen forms?"), std::string::npos);
    ::close(fd);
}

TEST(WebEndToEnd, WrongPasswordAndUnknownUserReadTheSameAsOnTelnet) {
    NetTestHost host(with_web_listener());
    for (const char *user : {"SYSOP", "NOBODY"}) {
        WsClient client(host.port(kWebListener), page_origin(host));
        ASSERT_TRUE(pump_ws(host, client, [&] { return client.contains("User id: "); }));
        client.line(user);
        ASSERT_TRUE(pump_ws(host, client, [&] { return client.contains("Password: "); }));
        client.take();
        client.line("wrong password");
        EXPECT_TRUE(pump_ws(host, client, [&] { return client.contains("Login incorrect."); })) << user;
    }
}

TEST(WebEndToEnd, EveryLineBusyIsToldOnTheSocket) {
    NetTestHost host(with_web_listener({}, 1));
    auto first = ws_logged_in(host, "Anna");
    ASSERT_TRUE(first);
    WsClient second(host.port(kWebListener), page_origin(host));
    EXPECT_TRUE(pump_ws(host, second, [&] { return second.closed(); }));
    EXPECT_TRUE(second.upgraded());
    EXPECT_TRUE(second.contains("All 1 lines are busy. Please call again later."));
    EXPECT_EQ(second.close_code(), 1000);
    EXPECT_TRUE(host.logged("refused"));
    first->poll();
    EXPECT_FALSE(first->closed());
}

TEST(WebEndToEnd, FramesTheProtocolForbidsEndTheCallAndOthersGoOn) {
    NetTestHost host(with_web_listener());
    auto anna = ws_logged_in(host, "Anna");
    ASSERT_TRUE(anna);
    WsClient rogue(host.port(kWebListener), page_origin(host));
    ASSERT_TRUE(pump_ws(host, rogue, [&] { return rogue.contains("User id: "); }));
    rogue.send_raw(client_frame(0x1, "SYSOP\r", false));  // unmasked
    EXPECT_TRUE(pump_ws(host, rogue, [&] { return rogue.closed(); }));
    EXPECT_EQ(rogue.close_code(), 1002);
    EXPECT_TRUE(host.logged("dropped: WebSocket frame refused (close code 1002)"));
    WsClient big(host.port(kWebListener), page_origin(host));
    ASSERT_TRUE(pump_ws(host, big, [&] { return big.contains("User id: "); }));
    big.type(std::string(100000, 'x'));  // one message past the bound
    EXPECT_TRUE(pump_ws(host, big, [&] { return big.closed(); }));
    EXPECT_EQ(big.close_code(), 1009);
    ASSERT_TRUE(ws_say(host, *anna, "w", kMenuPrompt));
}

}  // namespace
}  // namespace bbshost::test
