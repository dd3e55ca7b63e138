// fuzz_http_request.cpp - bytes from an HTTP client, in chunks of any size,
// through the host's strict request parser, request after request as a
// connection feeds it (the bytes after a complete request start the next).
//
// Input: byte 0 picks the body bound (0..255 bytes); then chunks, each a
// length byte (1..64) and that many bytes.
// Checked: the parser takes every byte of an incomplete chunk and no more
// than it was given; a complete request has a method of 1..16 token
// characters, a target that starts with "/" and is its path and query, at
// most the header bound of headers and a body of at most the body bound;
// a failure gives one of the statuses it may give, with a reason; and the
// request line and headers never exceed their byte bounds.
#include <cstddef>
#include <string>

#include "bbshost/http/http_request.h"
#include "fuzz_support.h"

namespace {

bool allowed_failure(int status) {
    for (int s : {400, 413, 414, 431, 501, 505})
        if (status == s) return true;
    return false;
}

void check_request(const bbshost::HttpRequest &r, const bbshost::HttpLimits &limits) {
    fuzz::check(!r.method.empty() && r.method.size() <= 16, "a method of the wrong length");
    fuzz::check(!r.target.empty() && r.target.front() == '/', "a target that is not a path");
    // METHOD SP TARGET SP HTTP/1.x CR LF
    fuzz::check(r.method.size() + r.target.size() + 12 <= limits.max_request_line, "a request line past its bound");
    const bool has_query = r.target.find('?') != std::string::npos;
    fuzz::check(r.path + (has_query ? "?" + r.query : "") == r.target, "path and query that are not the target");
    fuzz::check(r.headers.size() <= limits.max_headers, "more headers than the bound");
    std::size_t header_bytes = 0;
    for (const auto &[name, value] : r.headers) {
        fuzz::check(!name.empty(), "a header without a name");
        header_bytes += name.size() + value.size() + 3;
        for (char c : value) fuzz::check(c != '\r' && c != '\n' && c != '\0', "a control byte in a header value");
    }
    fuzz::check(header_bytes <= limits.max_header_bytes, "headers past their bound");
    fuzz::check(r.body.size() <= limits.max_body, "a body past its bound");
    fuzz::check(r.minor_version == 0 || r.minor_version == 1, "a version other than 1.0 and 1.1");
    (void)r.keep_alive();
    (void)r.cookie("sid");
    (void)r.has_token("Connection", "upgrade");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    bbshost::HttpLimits limits;
    limits.max_request_line = 256;
    limits.max_header_bytes = 512;
    limits.max_headers = 8;
    limits.max_body = in.byte();
    bbshost::RequestParser parser(limits);
    while (!in.empty()) {
        const std::size_t length = 1 + in.byte() % 64;
        std::string_view chunk = in.take(length);
        while (!chunk.empty()) {
            std::size_t used = 0;
            const bbshost::RequestParser::Status status = parser.feed(chunk, used);
            fuzz::check(used <= chunk.size(), "the parser took more than it was given");
            if (status == bbshost::RequestParser::Status::incomplete) {
                fuzz::check(used == chunk.size(), "an incomplete request left bytes unread");
                break;
            }
            if (status == bbshost::RequestParser::Status::failed) {
                fuzz::check(allowed_failure(parser.error_status()), "a failure with an unexpected status");
                fuzz::check(!parser.error_reason().empty(), "a failure without a reason");
                parser.reset();  // the connection would close; a new one starts afresh
                break;
            }
            check_request(parser.take(), limits);
            parser.reset();
            chunk.remove_prefix(used);
        }
    }
    return 0;
}
