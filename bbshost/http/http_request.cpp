// http_request.cpp - the strict HTTP/1.x request parser and the request's
// header and cookie lookups.
#include "bbshost/http/http_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace bbshost {

namespace {

constexpr std::size_t kMaxMethod = 16;

// RFC 9110 tchar.
bool token_char(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return token_char(static_cast<unsigned char>(c)); });
}

bool visible(unsigned char c) { return c > 0x20 && c < 0x7f; }

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (iequal(key, name)) return std::string_view(value);
    return std::nullopt;
}

std::string HttpRequest::header_list(std::string_view name) const {
    std::string joined;
    for (const auto &[key, value] : headers) {
        if (!iequal(key, name)) continue;
        if (!joined.empty()) joined += ", ";
        joined += value;
    }
    return joined;
}

bool HttpRequest::has_token(std::string_view name, std::string_view wanted) const {
    const std::string list = header_list(name);
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        if (iequal(trim(rest.substr(0, comma)), wanted)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::string> HttpRequest::cookie(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (!iequal(key, "Cookie")) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view pair = trim(rest.substr(0, semicolon));
            const std::size_t equals = pair.find('=');
            if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name) {
                std::string_view found = trim(pair.substr(equals + 1));
                if (found.size() >= 2 && found.front() == '"' && found.back() == '"')
                    found = found.substr(1, found.size() - 2);
                return std::string(found);
            }
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    return std::nullopt;
}

bool HttpRequest::keep_alive() const {
    if (has_token("Connection", "close")) return false;
    return minor_version >= 1 || has_token("Connection", "keep-alive");
}

void RequestParser::reset() {
    stage_ = Stage::request_line;
    request_ = HttpRequest{};
    line_.clear();
    line_cr_ = false;
    header_bytes_ = 0;
    body_left_ = 0;
    error_status_ = 0;
    error_reason_.clear();
}

RequestParser::Status RequestParser::fail(int status, std::string reason) {
    stage_ = Stage::failed;
    error_status_ = status;
    error_reason_ = std::move(reason);
    line_.clear();
    return Status::failed;
}

RequestParser::Status RequestParser::feed(std::string_view bytes, std::size_t &consumed) {
    consumed = 0;
    if (stage_ == Stage::done || stage_ == Stage::failed) return stage_ == Stage::done ? Status::complete : Status::failed;
    while (consumed < bytes.size()) {
        if (stage_ == Stage::body) {
            const std::size_t take = std::min(body_left_, bytes.size() - consumed);
            request_.body.append(bytes.substr(consumed, take));
            consumed += take;
            body_left_ -= take;
            if (body_left_ == 0) {
                stage_ = Stage::done;
                return Status::complete;
            }
            continue;
        }
        const char c = bytes[consumed++];
        const bool in_request_line = stage_ == Stage::request_line;
        if (in_request_line) {
            // The line, this byte and the CR LF still to come.
            if (c != '\r' && c != '\n' && line_.size() + 3 > limits_.max_request_line)
                return fail(414, "request line too long");
        } else if (++header_bytes_ > limits_.max_header_bytes) {
            return fail(431, "headers too long");
        }
        if (line_cr_) {
            if (c != '\n') return fail(400, "CR without LF");
            line_cr_ = false;
            if (in_request_line) {
                if (!read_request_line(line_)) return Status::failed;
                line_.clear();
                stage_ = Stage::headers;
                continue;
            }
            if (line_.empty()) {
                if (!headers_done()) return Status::failed;
                if (stage_ == Stage::done) return Status::complete;
                continue;
            }
            if (!read_header_line(line_)) return Status::failed;
            line_.clear();
            continue;
        }
        if (c == '\r') {
            line_cr_ = true;
            continue;
        }
        if (c == '\n') return fail(400, "line ended by LF without CR");
        line_ += c;
    }
    return Status::incomplete;
}

bool RequestParser::read_request_line(std::string_view line) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        fail(400, "malformed request line");
        return false;
    }
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!token(method) || method.size() > kMaxMethod) {
        fail(400, "malformed method");
        return false;
    }
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return visible(static_cast<unsigned char>(c)); })) {
        fail(400, "malformed target");
        return false;
    }
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/") {
        fail(400, "malformed version");
        return false;
    }
    if (version == "HTTP/1.1") {
        request_.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        request_.minor_version = 0;
    } else {
        fail(505, fmt::format("version {} not supported", version));
        return false;
    }
    request_.method = std::string(method);
    request_.target = std::string(target);
    const std::size_t question = target.find('?');
    request_.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request_.query = std::string(target.substr(question + 1));
    return true;
}

bool RequestParser::read_header_line(std::string_view line) {
    if (line.front() == ' ' || line.front() == '\t') {
        fail(400, "continuation line in headers");
        return false;
    }
    if (request_.headers.size() >= limits_.max_headers) {
        fail(431, "too many headers");
        return false;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !token(line.substr(0, colon))) {
        fail(400, "malformed header line");
        return false;
    }
    const std::string_view value = trim(line.substr(colon + 1));
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (!visible(u) && u != ' ' && u != '\t') {
            fail(400, "control or 8-bit byte in a header value");
            return false;
        }
    }
    request_.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return true;
}

bool RequestParser::headers_done() {
    std::size_t hosts = 0, lengths = 0;
    std::string_view length_text;
    for (const auto &[key, value] : request_.headers) {
        if (iequal(key, "Host")) ++hosts;
        if (iequal(key, "Content-Length")) {
            ++lengths;
            length_text = value;
        }
        if (iequal(key, "Transfer-Encoding")) {
            fail(501, "Transfer-Encoding not supported");
            return false;
        }
    }
    if (request_.minor_version == 1 && hosts != 1) {
        fail(400, hosts == 0 ? "no Host header" : "more than one Host header");
        return false;
    }
    if (hosts > 1) {
        fail(400, "more than one Host header");
        return false;
    }
    if (lengths > 1) {
        fail(400, "more than one Content-Length");
        return false;
    }
    std::size_t length = 0;
    if (lengths == 1) {
        const bool digits = !length_text.empty() && length_text.size() <= 12 &&
                            std::all_of(length_text.begin(), length_text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        if (!digits) {
            fail(400, "malformed Content-Length");
            return false;
        }
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
        if (length > limits_.max_body) {
            fail(413, fmt::format("body of {} bytes, more than {}", length, limits_.max_body));
            return false;
        }
    }
    body_left_ = length;
    stage_ = length == 0 ? Stage::done : Stage::body;
    return true;
}

}  // namespace bbshost
