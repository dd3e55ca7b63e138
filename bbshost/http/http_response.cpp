// http_response.cpp - response headers and the response's bytes.
#include "bbshost/http/http_response.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

namespace bbshost {

namespace {

struct Reason {
    int status;
    std::string_view text;
};

constexpr Reason kReasons[] = {
    {101, "Switching Protocols"},
    {200, "OK"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {411, "Length Required"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {426, "Upgrade Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
    {505, "HTTP Version Not Supported"},
};

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void check_header(std::string_view name, std::string_view value) {
    const bool name_ok = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
    if (!name_ok) throw std::invalid_argument(fmt::format("HTTP header name \"{}\" is not a token", name));
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            throw std::invalid_argument(fmt::format("HTTP header {} has a control byte in its value", name));
    }
}

bool has_no_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace

HttpResponse &HttpResponse::set_header(std::string_view name, std::string_view value) {
    check_header(name, value);
    std::erase_if(headers, [&](const auto &pair) { return iequal(pair.first, name); });
    headers.emplace_back(std::string(name), std::string(value));
    return *this;
}

HttpResponse &HttpResponse::add_header(std::string_view name, std::string_view value) {
    check_header(name, value);
    headers.emplace_back(std::string(name), std::string(value));
    return *this;
}

const std::string *HttpResponse::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (iequal(key, name)) return &value;
    return nullptr;
}

std::string_view status_reason(int status) {
    for (const Reason &reason : kReasons)
        if (reason.status == status) return reason.text;
    return "Unknown";
}

HttpResponse error_response(int status) {
    HttpResponse response(status);
    response.set_header("Content-Type", "text/plain; charset=utf-8");
    response.body = fmt::format("{} {}\n", status, status_reason(status));
    return response;
}

std::string serialize_response(const HttpResponse &response, bool close, bool head_only, bool streamed) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, status_reason(response.status));
    for (const auto &[key, value] : response.headers) {
        if (iequal(key, "Content-Length") || iequal(key, "Connection") || iequal(key, "Transfer-Encoding")) continue;
        out += fmt::format("{}: {}\r\n", key, value);
    }
    if (response.status != 101) {
        if (!response.header("X-Content-Type-Options")) out += "X-Content-Type-Options: nosniff\r\n";
        if (!response.header("Cache-Control")) out += "Cache-Control: no-store\r\n";
    }
    if (const std::string *connection = response.header("Connection"); connection && response.status == 101)
        out += fmt::format("Connection: {}\r\n", *connection);
    else if (close)
        out += "Connection: close\r\n";
    if (!streamed && !has_no_body(response.status))
        out += fmt::format("Content-Length: {}\r\n", response.body.size());
    out += "\r\n";
    if (!head_only && !has_no_body(response.status)) out += response.body;
    return out;
}

}  // namespace bbshost
