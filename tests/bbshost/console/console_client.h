// console_client.h - an HTTP/1.1 client for the web console's tests: one
// request at a time on its own loopback connection, read while the test
// host's loop turns (net_test_host.h), and the answer parsed; or an event
// stream kept open and read as its events arrive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net_test_host.h"

namespace bbshost::test {

struct HttpAnswer {
    int status = 0;                              // 0: no answer in time
    std::map<std::string, std::string> headers;  // names in lower case (Set-Cookie: the last)
    std::string body;
};

class ConsoleClient {
public:
    ConsoleClient(NetTestHost &host, uint16_t port) : host_(host), port_(port) {}

    // Sends METHOD PATH with BODY and HEADERS (plus the session cookie once
    // logged in) and waits for the answer.
    HttpAnswer request(const std::string &method, const std::string &path, const std::string &body = {},
                       std::vector<std::pair<std::string, std::string>> headers = {});
    HttpAnswer get(const std::string &path) { return request("GET", path); }
    // POST with the session's CSRF token.
    HttpAnswer post(const std::string &path, const std::string &body = "{}");

    // Logs in as USER; true on 200 (the cookie and CSRF token are kept).
    bool log_in(const std::string &user, const std::string &password);
    const std::string &cookie() const { return cookie_; }
    const std::string &csrf() const { return csrf_; }
    void set_cookie(std::string cookie) { cookie_ = std::move(cookie); }

private:
    NetTestHost &host_;
    uint16_t port_;
    std::string cookie_;  // "bbsc_session=..."
    std::string csrf_;
};

// GET /api/v1/events held open.
class EventStream {
public:
    EventStream(NetTestHost &host, uint16_t port, const std::string &cookie);
    ~EventStream();
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;
    // Turns the loop until an event's data holds PART (or TIMEOUT_MS); the
    // data of that event, "" when none came.
    std::string wait_for(const std::string &part, int timeout_ms = 5000);
    int status() const { return status_; }

private:
    void read_more();
    NetTestHost &host_;
    int fd_ = -1;
    std::string received_;
    std::size_t used_ = 0;  // bytes of received_ taken as events already
    int status_ = 0;
};

// The value of the JSON string member NAME in TEXT (the first), "" when none.
std::string json_text_of(const std::string &text, const std::string &name);

}  // namespace bbshost::test
