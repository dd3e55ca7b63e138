// http_response.h - an HTTP response as a handler builds it, and its bytes
// on the wire.
//
// The writer adds what the protocol needs and the handler should not have to
// think of: the status line with its reason phrase, Content-Length for a
// body (not for 1xx, 204 and 304 responses, nor for a streamed one), and
// "Connection: close" when the connection ends after the response. Every
// response also carries the host's fixed safety headers unless the handler
// set its own value for one of them:
//   X-Content-Type-Options: nosniff
//   Cache-Control: no-store
// Header names must be tokens and values visible ASCII, blanks and tabs: a
// CR or LF in either (a response split in two) throws std::invalid_argument
// from set_header.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbshost {

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order set
    std::string body;

    HttpResponse() = default;
    explicit HttpResponse(int status_code) : status(status_code) {}

    // Sets header NAME to VALUE, replacing an earlier value of the same name
    // (any letter case). Throws std::invalid_argument for a name that is no
    // token or a value with a control byte.
    HttpResponse &set_header(std::string_view name, std::string_view value);
    // Adds header NAME with VALUE beside any earlier one (Set-Cookie).
    HttpResponse &add_header(std::string_view name, std::string_view value);
    // The value of header NAME, or nullptr.
    const std::string *header(std::string_view name) const;
};

// The reason phrase of STATUS ("Not Found"), "Unknown" for a code without one.
std::string_view status_reason(int status);

// A short plain-text response for STATUS: its reason phrase and a line end.
HttpResponse error_response(int status);

// The bytes of RESPONSE: status line, headers, empty line, then the body
// unless HEAD_ONLY (a HEAD request: the headers say the body's length but it
// is not sent). CLOSE adds "Connection: close". STREAMED leaves out
// Content-Length: the body follows the headers until the connection closes
// (server-sent events).
std::string serialize_response(const HttpResponse &response, bool close, bool head_only = false,
                               bool streamed = false);

}  // namespace bbshost
