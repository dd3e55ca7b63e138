// console_request.h - a request to the web console and its answer, as the
// console's handlers see them: the HTTP layer (bbshost/http/) parses the
// bytes and writes the answer; the console works on these plain values, so
// its handlers are tested without a socket.
//
// Errors are JSON problem details (RFC 9457): {"type", "title", "status",
// "detail"} with Content-Type application/problem+json.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbshost {

struct ConsoleRequest {
    std::string method;                                        // "GET", "POST", ...
    std::string path;                                          // decoded, without the query
    std::string raw_path;                                      // as sent: its "%2F" is no separator
    std::map<std::string, std::string> query;                  // decoded; a name given twice keeps the last
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    std::string peer;                                          // the client's address
    bool tls = false;

    // The first header NAME (lower case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // The cookie NAME from the Cookie headers, or nothing.
    std::optional<std::string> cookie(std::string_view name) const;
    // The query value NAME, or nothing (an empty value counts as none).
    std::optional<std::string> param(std::string_view name) const;
};

struct ConsoleResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type and Content-Length
    std::string body;
    // Server-sent events: the answer's head goes out, and the connection
    // stays open for the events (console_events.h); BODY is the first part.
    bool event_stream = false;
};

// A problem-details answer: STATUS, its TITLE, what was wrong (DETAIL).
ConsoleResponse problem(int status, std::string_view title, std::string_view detail);
// A JSON answer with status STATUS.
ConsoleResponse json_answer(std::string body, int status = 200);

// TEXT with its %XX escapes decoded, '+' as a space when PLUS_IS_SPACE;
// nothing for a bad escape.
std::optional<std::string> percent_decoded(std::string_view text, bool plus_is_space);
// "%41b+c" -> "Ab c"; bytes that are not escapes stay. Nothing for a bad escape.
std::optional<std::string> url_decoded(std::string_view text);
// The query "a=1&b=x%20y" as a map; nothing when an escape is bad.
std::optional<std::map<std::string, std::string>> parse_query(std::string_view text);
// Splits TARGET ("/path?query") into a request's path and query; false when
// either does not decode.
bool set_target(ConsoleRequest &request, std::string_view target);

}  // namespace bbshost
