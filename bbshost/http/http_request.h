// http_request.h - one HTTP/1.x request as the host reads it, and the small,
// strict parser that reads it from the bytes of a connection.
//
// The parser takes bytes as they arrive (feed) and answers incomplete,
// complete or failed. What it accepts, and nothing else:
//   request line   METHOD SP origin-form-target SP HTTP/1.0|HTTP/1.1 CRLF,
//                  at most HttpLimits::max_request_line bytes with its CRLF;
//                  METHOD a token of at most 16 letters; the target starts
//                  with "/" and holds only visible ASCII (no blanks, no
//                  controls, no bytes of 128 and over)
//   header lines   name ":" OWS value OWS CRLF; the name a token, the value
//                  visible ASCII, blanks and tabs; no continuation lines (a
//                  line starting with a blank); at most max_headers lines
//                  and max_header_bytes bytes for all of them
//   body           only with one Content-Length (digits only, at most
//                  max_body); Transfer-Encoding is refused (501): a body
//                  whose end the host would have to find another way is a
//                  body two readers can disagree about
//   Host           exactly one for HTTP/1.1 (none or two: 400)
// Lines end in CR LF; a bare LF or CR is an error. A failure gives the
// status to answer with (400, 413, 414, 431, 501, 505) and a reason for the
// log; the parser then takes nothing more until reset().
//
// A complete request leaves the bytes after it unread: the caller feeds
// them again after it has answered (a pipelined request) or hands them over
// with the connection (what a client sent after its upgrade request).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbshost {

// Bounds on what one request may hold; a request past any of them fails.
struct HttpLimits {
    std::size_t max_request_line = 2048;  // with its CR LF
    std::size_t max_header_bytes = 8192;  // every header line, with CR LFs and the empty line
    std::size_t max_headers = 40;
    std::size_t max_body = 0;             // body bytes; 0: none (a Content-Length above it gets 413)
};

struct HttpRequest {
    std::string method;   // as sent, upper case: "GET", "POST"
    std::string target;   // as sent: "/ws?x=1"
    std::string path;     // the target before any "?": "/ws" (not decoded)
    std::string query;    // after the "?", without it ("" when none)
    int minor_version = 1;  // HTTP/1.0 or HTTP/1.1
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
    std::string body;

    // The value of the first header NAME (any letter case), or nothing.
    std::optional<std::string_view> header(std::string_view name) const;
    // Every value of header NAME joined with ", " (how repeated list headers
    // read), "" when there is none.
    std::string header_list(std::string_view name) const;
    // True when the comma-separated header NAME holds TOKEN (any letter
    // case): has_token("Connection", "upgrade").
    bool has_token(std::string_view name, std::string_view token) const;
    // The value of cookie NAME from the Cookie headers (exact name), or
    // nothing. Values are returned as sent (quotes taken off).
    std::optional<std::string> cookie(std::string_view name) const;
    // True when the client asks to keep the connection open after the
    // response: HTTP/1.1 without "Connection: close", HTTP/1.0 with
    // "Connection: keep-alive".
    bool keep_alive() const;
};

class RequestParser {
public:
    enum class Status { incomplete, complete, failed };

    explicit RequestParser(HttpLimits limits = {}) : limits_(limits) {}

    // Reads from BYTES and sets CONSUMED to the number of bytes taken (on
    // complete, the request's last byte; the rest is the next request's).
    // On incomplete every byte was taken; feed the next bytes. On failed,
    // error_status() and error_reason() say why; CONSUMED is unspecified.
    // Once complete or failed, feed takes nothing (CONSUMED 0) until reset.
    Status feed(std::string_view bytes, std::size_t &consumed);
    // The request read, moved out (only after complete).
    HttpRequest take() { return std::move(request_); }
    int error_status() const { return error_status_; }
    const std::string &error_reason() const { return error_reason_; }
    // True when nothing of a request has been read since the last reset.
    bool idle() const { return stage_ == Stage::request_line && line_.empty(); }
    // Starts on a new request with the same limits.
    void reset();
    const HttpLimits &limits() const { return limits_; }
    void set_limits(HttpLimits limits) { limits_ = limits; }

private:
    enum class Stage { request_line, headers, body, done, failed };

    Status fail(int status, std::string reason);
    bool read_request_line(std::string_view line);
    bool read_header_line(std::string_view line);
    bool headers_done();

    HttpLimits limits_;
    Stage stage_ = Stage::request_line;
    HttpRequest request_;
    std::string line_;                // the line being read, without its CR LF
    bool line_cr_ = false;            // the line's CR has been read
    std::size_t header_bytes_ = 0;    // every header byte so far
    std::size_t body_left_ = 0;
    int error_status_ = 0;
    std::string error_reason_;
};

}  // namespace bbshost
