// http_connection_test.cpp - an HTTP connection on the real event loop over
// a socket pair: keep-alive and pipelined requests answered in order, an
// answer given later, refusals and time limits, a client that does not
// read, a large answer over many turns, a streamed body, and the socket handed over after an upgrade.
#include "bbshost/http/http_connection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http_test_client.h"

namespace bbshost {
namespace {

bool has(const std::string &text, std::string_view part) { return text.find(part) != std::string::npos; }

std::size_t count(const std::string &text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One connection under test and what happened to it.
struct Fixture {
    HostClock clock;
    EventLoop loop{clock};
    RealTimers timers{loop};
    PairClient client;
    std::unique_ptr<HttpConnection> connection;
    std::vector<HttpRequest> requests;
    std::string finished;  // the finished handler's reason, once it ran
    HttpConnection::RequestHandler handler;

    explicit Fixture(HttpConnectionLimits limits = {}, HttpConnection::RequestHandler on_request = nullptr) {
        handler = on_request ? std::move(on_request) : [](HttpConnection &c, HttpRequest request) {
            HttpResponse r(200);
            r.body = "path " + request.path;
            c.respond(r);
        };
        connection = std::make_unique<HttpConnection>(
            loop, timers, std::make_unique<StreamSocket>(client.take_server_fd()), "peer", limits,
            [this](HttpConnection &c, HttpRequest request) {
                requests.push_back(request);
                handler(c, std::move(request));
            },
            [this](HttpConnection &, const std::string &reason) { finished = reason; });
        connection->start();
    }
    void wait_finished() {
        turn_until(loop, [&] { return !finished.empty(); });
    }
};

const std::string kGet = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(HttpConnection, AnswersKeepAliveAndPipelinedRequestsInOrder) {
    Fixture f;
    f.client.send(kGet + "GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
    f.client.read_until(f.loop, [](const std::string &in) { return has(in, "path /b"); });
    const std::string &in = f.client.received();
    EXPECT_EQ(count(in, "HTTP/1.1 200 OK"), 2u);
    EXPECT_LT(in.find("path /a"), in.find("path /b"));
    EXPECT_FALSE(has(in, "Connection: close"));
    EXPECT_FALSE(f.client.closed());
    // A request split over several writes is the same request.
    f.client.clear();
    f.client.send("GET /c HT");
    f.loop.run_once(5);
    f.client.send("TP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(f.client.wait_closed(f.loop));
    EXPECT_TRUE(has(f.client.received(), "path /c"));
    EXPECT_TRUE(has(f.client.received(), "Connection: close\r\n"));
    f.client.shut_write();  // the client's hang-up ends the linger
    f.wait_finished();
    EXPECT_EQ(f.finished, "closed");
    EXPECT_EQ(f.requests.size(), 3u);
}

TEST(HttpConnection, WaitsForALaterAnswerBeforeTheNextRequest) {
    HttpConnection *pending = nullptr;
    Fixture f({}, [&](HttpConnection &c, HttpRequest) { pending = &c; });
    f.client.send(kGet + "GET /b HTTP/1.1\r\nHost: h\r\n\r\n");
    turn_until(f.loop, [&] { return pending != nullptr; });
    for (int i = 0; i < 10; ++i) f.loop.run_once(5);
    ASSERT_EQ(f.requests.size(), 1u);  // the second waits for the first's answer
    EXPECT_TRUE(f.connection->awaiting_answer());
    HttpResponse r(200);
    r.body = "late";
    pending->respond(r);
    turn_until(f.loop, [&] { return f.requests.size() == 2; });
    EXPECT_EQ(f.requests.size(), 2u);
    EXPECT_EQ(f.requests[1].path, "/b");
    f.client.read_until(f.loop, [](const std::string &in) { return has(in, "late"); });
    EXPECT_TRUE(has(f.client.received(), "late"));
}

TEST(HttpConnection, ALargeAnswerArrivesWholeAndInOrderBeforeTheNext) {
    // Megabytes go out a part per turn of the loop: every byte, in order,
    // then the next request's answer on the same connection.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    HttpConnectionLimits limits;
    limits.max_output_queue = 2 * big.size();  // the next answer may wait behind it
    Fixture f(limits, [&](HttpConnection &c, HttpRequest request) {
        HttpResponse r(200);
        r.body = request.path == "/big" ? big : "small";
        c.respond(r);
    });
    f.client.send("GET /big HTTP/1.1\r\nHost: h\r\n\r\n" + kGet);
    f.client.read_until(f.loop, [](const std::string &in) { return has(in, "small"); });
    const std::string &in = f.client.received();
    const std::size_t body = in.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(has(in.substr(0, body), fmt::format("Content-Length: {}", big.size())));
    ASSERT_GE(in.size(), body + 4 + big.size());
    EXPECT_TRUE(in.compare(body + 4, big.size(), big) == 0);
    EXPECT_TRUE(has(in.substr(body + 4 + big.size()), "HTTP/1.1 200 OK"));
    EXPECT_EQ(count(in, "HTTP/1.1 200 OK"), 2u);
}

TEST(HttpConnection, RefusedRequestGetsItsStatusAndTheConnectionCloses) {
    const struct {
        std::string bytes;
        std::string status;
    } cases[] = {
        {"BAD\r\n", "HTTP/1.1 400 "},
        {"GET / HTTP/3.0\r\n", "HTTP/1.1 505 "},
        {"GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n", "HTTP/1.1 414 "},
        {"POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 501 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        Fixture f;
        f.client.send(c.bytes);
        EXPECT_TRUE(f.client.wait_closed(f.loop));
        EXPECT_TRUE(f.client.received().starts_with(c.status)) << f.client.received();
        EXPECT_TRUE(has(f.client.received(), "Connection: close"));
        EXPECT_TRUE(f.requests.empty());
    }
}

TEST(HttpConnection, RequestTimeLimitEndsSlowAndIdleClients) {
    HttpConnectionLimits limits;
    limits.request_timeout_ms = 150;
    {
        // A few bytes now and then do not keep the connection: 408, closed.
        Fixture f(limits);
        for (const char *part : {"GET / HT", "TP/1.1\r\n", "Host: h\r\n"}) {
            f.client.send(part);
            for (int i = 0; i < 8; ++i) f.loop.run_once(5);
        }
        EXPECT_TRUE(f.client.wait_closed(f.loop));
        EXPECT_TRUE(f.client.received().starts_with("HTTP/1.1 408 ")) << f.client.received();
        EXPECT_TRUE(f.requests.empty());
    }
    {
        // Idle after an answer: closed without a word.
        Fixture f(limits);
        f.client.send(kGet);
        f.client.read_until(f.loop, [](const std::string &in) { return has(in, "path /a"); });
        f.client.clear();
        EXPECT_TRUE(f.client.wait_closed(f.loop));
        EXPECT_EQ(f.client.received(), "");
        f.wait_finished();
        EXPECT_EQ(f.finished, "idle");
    }
}

TEST(HttpConnection, MaxRequestsClosesAfterTheLast) {
    HttpConnectionLimits limits;
    limits.max_requests = 2;
    Fixture f(limits);
    f.client.send(kGet + kGet + kGet);
    EXPECT_TRUE(f.client.wait_closed(f.loop));
    EXPECT_EQ(count(f.client.received(), "HTTP/1.1 200"), 2u);
    EXPECT_EQ(count(f.client.received(), "Connection: close"), 1u);
    EXPECT_EQ(f.requests.size(), 2u);
}

TEST(HttpConnection, StreamsABodyUntilEndedOrTheClientGoes) {
    HttpConnection *stream = nullptr;
    const auto start = [&](HttpConnection &c, HttpRequest) {
        HttpResponse head(200);
        head.set_header("Content-Type", "text/event-stream");
        c.start_stream(head);
        stream = &c;
    };
    {
        Fixture f({}, start);
        f.client.send(kGet);
        turn_until(f.loop, [&] { return stream != nullptr; });
        ASSERT_TRUE(f.connection->streaming());
        EXPECT_TRUE(stream->stream("data: one\n\n"));
        EXPECT_TRUE(stream->stream("data: two\n\n"));
        f.client.read_until(f.loop, [](const std::string &in) { return has(in, "data: two\n\n"); });
        EXPECT_FALSE(has(f.client.received(), "Content-Length"));
        stream->end_stream();
        EXPECT_TRUE(f.client.wait_closed(f.loop));
        EXPECT_TRUE(f.client.received().ends_with("data: one\n\ndata: two\n\n"));
    }
    stream = nullptr;
    {
        Fixture f({}, start);
        f.client.send(kGet);
        turn_until(f.loop, [&] { return stream != nullptr; });
        f.client.shut_write();
        f.wait_finished();
        EXPECT_EQ(f.finished, "hung up");
        EXPECT_FALSE(stream->stream("data: late\n\n"));
    }
}

TEST(HttpConnection, ClientThatDoesNotReadIsDroppedAtTheQueueCap) {
    HttpConnectionLimits limits;
    limits.max_output_queue = 64 * 1024;
    HttpConnection *stream = nullptr;
    Fixture f(limits, [&](HttpConnection &c, HttpRequest) {
        c.start_stream(HttpResponse(200));
        stream = &c;
    });
    f.client.send(kGet);
    turn_until(f.loop, [&] { return stream != nullptr; });
    ASSERT_NE(stream, nullptr);
    const std::string chunk(4096, 'x');
    int sent = 0;
    while (sent < 10000 && stream->stream(chunk)) ++sent;
    EXPECT_LT(sent, 10000);
    f.wait_finished();
    EXPECT_EQ(f.finished, "output queue full: the client is not reading");
}

TEST(HttpConnection, UpgradeHandsTheSocketAndWhatFollowedOver) {
    HttpConnection::Handover handover;
    Fixture f({}, [&](HttpConnection &c, HttpRequest) {
        HttpResponse up(101);
        up.set_header("Upgrade", "test").set_header("Connection", "Upgrade");
        handover = c.upgrade(up);
    });
    f.client.send("GET /ws HTTP/1.1\r\nHost: h\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\nFRAME");
    f.wait_finished();
    EXPECT_EQ(f.finished, "upgraded");
    ASSERT_TRUE(handover.socket);
    EXPECT_EQ(handover.input, "FRAME");
    EXPECT_TRUE(handover.output.starts_with("HTTP/1.1 101 Switching Protocols\r\n"));
    // The connection no longer reads: the socket is the new owner's.
    f.client.send("more");
    for (int i = 0; i < 5; ++i) f.loop.run_once(5);
    char buffer[16];
    const StreamSocket::Result got = handover.socket->read(buffer, sizeof buffer);
    ASSERT_EQ(got.io, StreamSocket::Io::ok);
    EXPECT_EQ(std::string(buffer, got.bytes), "more");
    EXPECT_EQ(handover.socket->write(handover.output).io, StreamSocket::Io::ok);
    f.client.read_until(f.loop, [](const std::string &in) { return has(in, "\r\n\r\n"); });
    EXPECT_TRUE(f.client.received().starts_with("HTTP/1.1 101"));
    f.connection.reset();  // the handed-over socket outlives the connection
    EXPECT_EQ(handover.socket->write("x").io, StreamSocket::Io::ok);
}

TEST(HttpConnection, DestroyedBeforeItsFinishedCallNeverMakesIt) {
    Fixture f;
    f.client.send("BAD\r\n");
    for (int i = 0; i < 3 && f.connection->awaiting_answer() == false && !f.connection->finished(); ++i)
        f.loop.run_once(5);
    f.connection.reset();
    for (int i = 0; i < 5; ++i) f.loop.run_once(5);
    EXPECT_EQ(f.finished, "");
}

}  // namespace
}  // namespace bbshost
