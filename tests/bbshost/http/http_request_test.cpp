// http_request_test.cpp - the strict request parser: what it accepts, the
// status each refusal gets, the same answer however the bytes are split,
// and the request's header, token, cookie and keep-alive lookups.
#include "bbshost/http/http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace bbshost {
namespace {

struct Parsed {
    RequestParser::Status status;
    int error = 0;
    HttpRequest request;
    std::size_t consumed = 0;
};

Parsed parse(const std::string &bytes, HttpLimits limits = {}) {
    RequestParser parser(limits);
    Parsed out;
    out.status = parser.feed(bytes, out.consumed);
    out.error = parser.error_status();
    if (out.status == RequestParser::Status::complete) out.request = parser.take();
    return out;
}

// The same bytes fed one at a time.
Parsed parse_bytewise(const std::string &bytes, HttpLimits limits = {}) {
    RequestParser parser(limits);
    Parsed out;
    out.status = RequestParser::Status::incomplete;
    for (std::size_t i = 0; i < bytes.size() && out.status == RequestParser::Status::incomplete; ++i) {
        std::size_t used = 0;
        out.status = parser.feed(std::string_view(bytes).substr(i, 1), used);
        out.consumed += used;
    }
    out.error = parser.error_status();
    if (out.status == RequestParser::Status::complete) out.request = parser.take();
    return out;
}

constexpr int kComplete = 0;
constexpr int kIncomplete = -1;

struct Case {
    const char *name;
    std::string bytes;
    int expect;  // kComplete, kIncomplete, or the error status
};

TEST(RequestParser, AcceptsAndRefusesAsATableSays) {
    const std::string host = "Host: bbs.example\r\n";
    const Case cases[] = {
        {"plain GET", "GET / HTTP/1.1\r\n" + host + "\r\n", kComplete},
        {"HTTP/1.0 without Host", "GET /index.html HTTP/1.0\r\n\r\n", kComplete},
        {"headers not ended", "GET / HTTP/1.1\r\n" + host, kIncomplete},
        {"request line not ended", "GET / HTTP/1.1", kIncomplete},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Host headers", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"bare LF", "GET / HTTP/1.1\n" + host + "\n", 400},
        {"CR without LF", "GET / HTTP/1.1\rX", 400},
        {"absolute target", "GET http://x/ HTTP/1.1\r\n" + host + "\r\n", 400},
        {"asterisk target", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 400},
        {"blank in target", "GET /a b HTTP/1.1\r\n" + host + "\r\n", 400},
        {"8-bit byte in target", "GET /\xc3\xa9 HTTP/1.1\r\n" + host + "\r\n", 400},
        {"two blanks", "GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"no version", "GET /\r\n" + host + "\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
        {"HTTP/1.2", "GET / HTTP/1.2\r\n" + host + "\r\n", 505},
        {"lower-case version", "GET / http/1.1\r\n" + host + "\r\n", 400},
        {"method with a slash", "G/ET / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"method too long", std::string(17, 'G') + " / HTTP/1.1\r\n" + host + "\r\n", 400},
        {"continuation line", "GET / HTTP/1.1\r\n" + host + " folded\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\n" + host + "Broken\r\n\r\n", 400},
        {"blank before colon", "GET / HTTP/1.1\r\n" + host + "Name : v\r\n\r\n", 400},
        {"control byte in value", "GET / HTTP/1.1\r\n" + host + "X: a\x01z\r\n\r\n", 400},
        {"NUL in value", "GET / HTTP/1.1\r\n" + host + std::string("X: a\0z\r\n\r\n", 9), 400},
        {"chunked body", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {"two lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 0\r\n\r\n", 400},
        {"signed length", "POST / HTTP/1.1\r\n" + host + "Content-Length: +1\r\n\r\n", 400},
        {"body with no room for one", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx", 413},
        {"empty body is fine", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", kComplete},
        {"leading empty line", "\r\nGET / HTTP/1.1\r\n" + host + "\r\n", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Parsed &p : {parse(c.bytes), parse_bytewise(c.bytes)}) {
            if (c.expect == kComplete) {
                EXPECT_EQ(p.status, RequestParser::Status::complete);
            } else if (c.expect == kIncomplete) {
                EXPECT_EQ(p.status, RequestParser::Status::incomplete);
            } else {
                EXPECT_EQ(p.status, RequestParser::Status::failed);
                EXPECT_EQ(p.error, c.expect);
            }
        }
    }
}

TEST(RequestParser, BoundsTheRequestLineHeadersAndBody) {
    HttpLimits limits;
    limits.max_request_line = 32;
    limits.max_header_bytes = 64;
    limits.max_headers = 3;
    limits.max_body = 5;
    const auto line_of = [](std::size_t size) {  // a request line of SIZE bytes with its CR LF
        return "GET /" + std::string(size - 16, 'a') + " HTTP/1.1\r\n";
    };
    const std::string host = "Host: h\r\n";
    EXPECT_EQ(parse(line_of(32) + host + "\r\n", limits).status, RequestParser::Status::complete);
    EXPECT_EQ(parse(line_of(33) + host + "\r\n", limits).error, 414);
    EXPECT_EQ(parse_bytewise(line_of(33) + host + "\r\n", limits).error, 414);
    // An endless request line fails at the bound, not at its end.
    EXPECT_EQ(parse("GET /" + std::string(100, 'a'), limits).error, 414);

    EXPECT_EQ(parse(line_of(20) + host + "A: 1\r\nB: 2\r\n\r\n", limits).status, RequestParser::Status::complete);
    EXPECT_EQ(parse(line_of(20) + host + "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", limits).error, 431);
    EXPECT_EQ(parse(line_of(20) + host + "A: " + std::string(60, 'v') + "\r\n\r\n", limits).error, 431);
    EXPECT_EQ(parse(line_of(20) + host + "A: " + std::string(200, 'v'), limits).error, 431);

    const std::string post = "POST /login HTTP/1.1\r\n" + host;
    Parsed body = parse(post + "Content-Length: 5\r\n\r\nab=cdEXTRA", limits);
    ASSERT_EQ(body.status, RequestParser::Status::complete);
    EXPECT_EQ(body.request.body, "ab=cd");
    EXPECT_EQ(body.consumed, post.size() + 21 + 5);  // the extra bytes are the next request's
    EXPECT_EQ(parse(post + "Content-Length: 6\r\n\r\nab=cde", limits).error, 413);
    EXPECT_EQ(parse(post + "Content-Length: 99999999999999999999\r\n\r\n", limits).error, 400);
    EXPECT_EQ(parse(post + "Content-Length: 5\r\n\r\nab", limits).status, RequestParser::Status::incomplete);
}

TEST(RequestParser, ReadsTheRequestsPartsAndStopsAtItsEnd) {
    const std::string first = "GET /ws?name=a%20b HTTP/1.1\r\nHost: bbs\r\nUpgrade:  websocket \r\n"
                              "Connection: keep-alive, Upgrade\r\nCookie: a=1; sid=\"xyz\" ;b=2\r\n"
                              "Cookie: c=3\r\n\r\n";
    const std::string second = "GET / HTTP/1.1\r\nHost: bbs\r\nConnection: close\r\n\r\n";
    RequestParser parser;
    std::size_t used = 0;
    ASSERT_EQ(parser.feed(first + second, used), RequestParser::Status::complete);
    EXPECT_EQ(used, first.size());
    // Complete: nothing more is taken until reset.
    std::size_t again = 99;
    EXPECT_EQ(parser.feed(second, again), RequestParser::Status::complete);
    EXPECT_EQ(again, 0u);
    const HttpRequest r = parser.take();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/ws?name=a%20b");
    EXPECT_EQ(r.path, "/ws");
    EXPECT_EQ(r.query, "name=a%20b");
    EXPECT_EQ(r.header("upgrade").value_or("?"), "websocket");
    EXPECT_FALSE(r.header("Origin"));
    EXPECT_TRUE(r.has_token("CONNECTION", "upgrade"));
    EXPECT_FALSE(r.has_token("Connection", "close"));
    EXPECT_EQ(r.cookie("sid").value_or("?"), "xyz");
    EXPECT_EQ(r.cookie("b").value_or("?"), "2");
    EXPECT_EQ(r.cookie("c").value_or("?"), "3");
    EXPECT_FALSE(r.cookie("SID"));
    EXPECT_TRUE(r.keep_alive());

    parser.reset();
    ASSERT_EQ(parser.feed(second, used), RequestParser::Status::complete);
    EXPECT_FALSE(parser.take().keep_alive());
}

TEST(RequestParser, KeepAliveFollowsTheVersionAndConnectionHeader) {
    const struct {
        std::string bytes;
        bool keep;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: h\r\nConnection: Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        const Parsed p = parse(c.bytes);
        ASSERT_EQ(p.status, RequestParser::Status::complete);
        EXPECT_EQ(p.request.keep_alive(), c.keep);
    }
}

TEST(RequestParser, AFailureTakesNothingMoreUntilReset) {
    RequestParser parser;
    std::size_t used = 0;
    ASSERT_EQ(parser.feed("BAD\r\n", used), RequestParser::Status::failed);
    EXPECT_EQ(parser.error_status(), 400);
    EXPECT_FALSE(parser.error_reason().empty());
    EXPECT_EQ(parser.feed("GET / HTTP/1.0\r\n\r\n", used), RequestParser::Status::failed);
    parser.reset();
    EXPECT_TRUE(parser.idle());
    EXPECT_EQ(parser.feed("GET / HTTP/1.0\r\n\r\n", used), RequestParser::Status::complete);
}

}  // namespace
}  // namespace bbshost
