// http_response_test.cpp - the bytes of a response: status line, the
// headers the writer adds or leaves out, HEAD and streamed bodies, and
// header values that would split a response refused.
#include "bbshost/http/http_response.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bbshost {
namespace {

TEST(HttpResponse, WritesStatusHeadersLengthAndBody) {
    HttpResponse r(200);
    r.set_header("Content-Type", "text/html").set_header("content-type", "text/plain").body = "hi";
    r.add_header("Set-Cookie", "a=1").add_header("Set-Cookie", "b=2");
    EXPECT_EQ(serialize_response(r, false),
              "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
              "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nContent-Length: 2\r\n\r\nhi");
    // HEAD: the length of the body that is not sent; close says so.
    EXPECT_TRUE(serialize_response(r, true, true).ends_with("no-store\r\nConnection: close\r\nContent-Length: 2\r\n\r\n"));
}

TEST(HttpResponse, LeavesLengthOutWhereThereIsNoBodyOrItIsStreamed) {
    HttpResponse up(101);
    up.set_header("Upgrade", "websocket").set_header("Connection", "Upgrade");
    EXPECT_EQ(serialize_response(up, false), "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    HttpResponse none(204);
    none.body = "dropped";
    EXPECT_EQ(serialize_response(none, false).find("Content-Length"), std::string::npos);
    EXPECT_EQ(serialize_response(none, false).find("dropped"), std::string::npos);
    HttpResponse events(200);
    events.set_header("Content-Type", "text/event-stream");
    const std::string head = serialize_response(events, true, false, true);
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
    EXPECT_TRUE(head.ends_with("\r\n\r\n"));
    // A handler's own length or connection header never doubles the writer's.
    HttpResponse own(200);
    own.set_header("Content-Length", "999").set_header("Connection", "keep-alive").body = "abc";
    const std::string bytes = serialize_response(own, true);
    EXPECT_EQ(bytes.find("999"), std::string::npos);
    EXPECT_EQ(bytes.find("keep-alive"), std::string::npos);
    EXPECT_NE(bytes.find("Content-Length: 3\r\n"), std::string::npos);
}

TEST(HttpResponse, RefusesHeadersThatWouldSplitTheResponse) {
    HttpResponse r;
    EXPECT_THROW(r.set_header("X", "a\r\nSet-Cookie: evil=1"), std::invalid_argument);
    EXPECT_THROW(r.add_header("X", std::string("a\0b", 3)), std::invalid_argument);
    EXPECT_THROW(r.set_header("Bad Name", "v"), std::invalid_argument);
    EXPECT_THROW(r.set_header("", "v"), std::invalid_argument);
    EXPECT_NO_THROW(r.set_header("X", "tab\tok"));
    EXPECT_TRUE(r.headers.size() == 1);
}

TEST(HttpResponse, ErrorResponsesAreShortAndNamed) {
    for (int status : {400, 403, 404, 405, 408, 413, 414, 431, 501, 505}) {
        const HttpResponse r = error_response(status);
        EXPECT_EQ(r.status, status);
        EXPECT_NE(status_reason(status), "Unknown");
        EXPECT_EQ(r.body, std::to_string(status) + " " + std::string(status_reason(status)) + "\n");
    }
    EXPECT_EQ(status_reason(299), "Unknown");
}

}  // namespace
}  // namespace bbshost
