// websocket_test.cpp - the WebSocket pieces alone: the handshake's accept key
// and checks, the origins of a listener, the session's frames (masking,
// fragments, ping, close, refusals), and the page's window message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/web/websocket_handshake.h"
#include "bbshost/web/websocket_link.h"
#include "bbshost/web/websocket_session.h"
#include "ws_client.h"

namespace bbshost {
namespace {

using test::client_frame;

TEST(WebSocketHandshake, AcceptKeyIsTheProtocolsOwnExample) {
    EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

HttpRequest upgrade_request(std::vector<std::pair<std::string, std::string>> changes = {},
                            const std::string &method = "GET") {
    HttpRequest r;
    r.method = method;
    r.target = r.path = "/ws";
    r.headers = {{"Host", "bbs:8080"},
                 {"Upgrade", "websocket"},
                 {"Connection", "keep-alive, Upgrade"},
                 {"Sec-WebSocket-Version", "13"},
                 {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                 {"Origin", "http://bbs:8080"}};
    for (const auto &change : changes) {
        std::erase_if(r.headers, [&](const auto &h) { return h.first == change.first; });
        if (!change.second.empty()) r.headers.push_back(change);
    }
    return r;
}

TEST(WebSocketHandshake, ChecksTheUpgradeAndItsOrigin) {
    const std::vector<std::string> origins = {"http://bbs:8080", "http://localhost:8080"};
    const struct {
        const char *name;
        HttpRequest request;
        int status;
    } cases[] = {
        {"proper", upgrade_request(), 0},
        {"origin in another case", upgrade_request({{"Origin", "HTTP://BBS:8080"}}), 0},
        {"second allowed origin", upgrade_request({{"Origin", "http://localhost:8080"}}), 0},
        {"POST", upgrade_request({}, "POST"), 405},
        {"no Upgrade", upgrade_request({{"Upgrade", ""}}), 426},
        {"Upgrade to something else", upgrade_request({{"Upgrade", "h2c"}}), 426},
        {"Connection without upgrade", upgrade_request({{"Connection", "keep-alive"}}), 426},
        {"version 8", upgrade_request({{"Sec-WebSocket-Version", "8"}}), 426},
        {"no key", upgrade_request({{"Sec-WebSocket-Key", ""}}), 400},
        {"short key", upgrade_request({{"Sec-WebSocket-Key", "dGhlIHNhbXBsZQ=="}}), 400},
        {"key with a bad character", upgrade_request({{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZ!=="}}), 400},
        {"no Origin", upgrade_request({{"Origin", ""}}), 403},
        {"another site", upgrade_request({{"Origin", "http://evil.example"}}), 403},
        {"another port", upgrade_request({{"Origin", "http://bbs:8081"}}), 403},
        {"https for an http page", upgrade_request({{"Origin", "https://bbs:8080"}}), 403},
        {"a name that ends like ours", upgrade_request({{"Origin", "http://bbs:8080.evil.example"}}), 403},
        {"null origin", upgrade_request({{"Origin", "null"}}), 403},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UpgradeCheck check = check_upgrade(c.request, origins);
        EXPECT_EQ(check.status, c.status) << check.reason;
        EXPECT_EQ(check.reason.empty(), c.status == 0);
    }
    const HttpResponse accepted = accept_upgrade(upgrade_request());
    EXPECT_EQ(accepted.status, 101);
    EXPECT_EQ(*accepted.header("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketHandshake, ListenerOriginsCarrySchemeAndPort) {
    EXPECT_EQ(listener_origins({"bbs.example", "::1"}, 8080, false),
              (std::vector<std::string>{"http://bbs.example:8080", "http://[::1]:8080"}));
    EXPECT_EQ(listener_origins({"bbs.example"}, 443, true), (std::vector<std::string>{"https://bbs.example"}));
    EXPECT_EQ(listener_origins({"bbs.example"}, 80, false), (std::vector<std::string>{"http://bbs.example"}));
    EXPECT_EQ(listener_origins({"bbs.example"}, 80, true), (std::vector<std::string>{"https://bbs.example:80"}));
}

// A session and what it reported.
struct Session {
    std::vector<std::string> texts, binaries;
    int closed = -1;
    WebSocketSession session;
    explicit Session(std::size_t max_message = 1024)
        : session(max_message, {[this](std::string_view t) { texts.emplace_back(t); },
                                [this](std::string_view b) { binaries.emplace_back(b); },
                                [this](uint16_t code) { closed = code; }}) {}
};

// The first server frame in BYTES: opcode and payload.
std::pair<int, std::string> server_frame(const std::string &bytes) {
    if (bytes.size() < 2) return {-1, ""};
    const int opcode = static_cast<unsigned char>(bytes[0]) & 0x0f;
    std::size_t length = static_cast<unsigned char>(bytes[1]) & 0x7f;
    std::size_t at = 2;
    if (length == 126) {
        length = std::size_t(static_cast<unsigned char>(bytes[2])) << 8 | static_cast<unsigned char>(bytes[3]);
        at = 4;
    }
    return {opcode, bytes.substr(at, length)};
}

TEST(WebSocketSession, ReadsMessagesWholeHoweverTheBytesCome) {
    Session s;
    // A text message in two fragments with a ping between them, and a binary
    // message, fed a byte at a time.
    std::string bytes = client_frame(0x1, "Hel");
    bytes[0] = 0x01;  // FIN clear: a first fragment
    bytes += client_frame(0x9, "ping!");
    bytes += client_frame(0x0, "lo");  // the continuation, FIN set
    bytes += client_frame(0x2, std::string("\x01\x00\x50\x00\x18", 5));
    for (char c : bytes) EXPECT_TRUE(s.session.receive(std::string_view(&c, 1)));
    EXPECT_EQ(s.texts, std::vector<std::string>{"Hello"});
    ASSERT_EQ(s.binaries.size(), 1u);
    EXPECT_EQ(s.binaries[0], std::string("\x01\x00\x50\x00\x18", 5));
    EXPECT_EQ(server_frame(s.session.take_output()), (std::pair<int, std::string>{0xA, "ping!"}));
    EXPECT_EQ(s.closed, -1);

    s.session.send_binary(std::string(300, 'x'));
    const auto [opcode, payload] = server_frame(s.session.take_output());
    EXPECT_EQ(opcode, 0x2);
    EXPECT_EQ(payload, std::string(300, 'x'));
}

TEST(WebSocketSession, RefusesWhatTheProtocolForbidsAndAnswersAClose) {
    const struct {
        const char *name;
        std::string bytes;
        int code;  // reported
        int sent;  // in the close frame sent back (0: none)
    } cases[] = {
        {"unmasked frame", client_frame(0x1, "hi", false), 1002, 1002},
        {"reserved bit", std::string(1, '\xc1') + client_frame(0x1, "hi").substr(1), 1002, 1002},
        {"unknown opcode", client_frame(0x3, "hi"), 1002, 1002},
        {"control frame over 125 bytes", client_frame(0x9, std::string(126, 'p')), 1002, 0},
        {"continuation with nothing to continue", client_frame(0x0, "hi"), 1002, 1002},
        {"message past the bound", client_frame(0x1, std::string(2000, 'm')), 1009, 1009},
        {"client closes", client_frame(0x8, std::string("\x03\xe9", 2)), 1001, 1001},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        EXPECT_FALSE(s.session.receive(c.bytes + client_frame(0x1, "after")));
        EXPECT_EQ(s.closed, c.code);
        EXPECT_TRUE(s.texts.empty());
        const auto [opcode, payload] = server_frame(s.session.take_output());
        EXPECT_EQ(opcode, 0x8);
        const int sent = payload.size() >= 2
                             ? static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1])
                             : 0;
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(s.session.close_sent());
        // Nothing more is read or sent.
        EXPECT_FALSE(s.session.receive(client_frame(0x1, "late")));
        s.session.send_binary("late");
        EXPECT_EQ(s.session.take_output(), "");
        EXPECT_TRUE(s.texts.empty());
    }
}

TEST(WebSocketSession, HostsCloseIsSentOnce) {
    Session s;
    s.session.close(1000);
    const auto [opcode, payload] = server_frame(s.session.take_output());
    EXPECT_EQ(opcode, 0x8);
    EXPECT_EQ(payload, std::string("\x03\xe8", 2));
    s.session.close(1000);
    EXPECT_EQ(s.session.take_output(), "");
    // The browser's answer ends the reading.
    EXPECT_FALSE(s.session.receive(client_frame(0x8, std::string("\x03\xe8", 2))));
    EXPECT_EQ(s.closed, 1000);
}

TEST(WebSocketLink, WindowMessageIsFiveBytesOfSaneSize) {
    const struct {
        std::string message;
        bool window;
        int columns, rows;
    } cases[] = {
        {std::string("\x01\x00\x50\x00\x18", 5), true, 80, 24},
        {std::string("\x01\x01\x2c\x00\x64", 5), true, 300, 100},
        {std::string("\x01\x03\xe8\x03\xe8", 5), true, 1000, 1000},
        {std::string("\x01\x03\xe9\x00\x18", 5), false, 0, 0},  // 1001 columns
        {std::string("\x01\x00\x00\x00\x18", 5), false, 0, 0},  // no columns
        {std::string("\x01\x00\x50\x00", 4), false, 0, 0},
        {std::string("\x02\x00\x50\x00\x18", 5), false, 0, 0},
        {"abcde", false, 0, 0},
    };
    for (const auto &c : cases) {
        int columns = 0, rows = 0;
        EXPECT_EQ(read_window_message(c.message, columns, rows), c.window);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
    }
}

}  // namespace
}  // namespace bbshost
