// console_request.cpp - the console's requests and answers (console_request.h).
#include "bbshost/console/console_request.h"

#include "bbshost/console/json_writer.h"

namespace bbshost {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> ConsoleRequest::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<std::string> ConsoleRequest::cookie(std::string_view name) const {
    for (const auto &[key, value] : headers) {
        if (key != "cookie") continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            std::string_view pair = trimmed(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) continue;
            if (trimmed(pair.substr(0, equals)) == name) return std::string(trimmed(pair.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::string> ConsoleRequest::param(std::string_view name) const {
    auto found = query.find(std::string(name));
    if (found == query.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

ConsoleResponse problem(int status, std::string_view title, std::string_view detail) {
    JsonWriter json;
    json.begin_object()
        .member("type", "about:blank")
        .member("title", title)
        .member("status", int64_t{status})
        .member("detail", detail)
        .end_object();
    ConsoleResponse response;
    response.status = status;
    response.content_type = "application/problem+json";
    response.body = json.take();
    return response;
}

ConsoleResponse json_answer(std::string body, int status) {
    ConsoleResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

std::optional<std::string> percent_decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plus_is_space) {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> url_decoded(std::string_view text) { return percent_decoded(text, true); }

std::optional<std::map<std::string, std::string>> parse_query(std::string_view text) {
    std::map<std::string, std::string> query;
    while (!text.empty()) {
        const std::size_t end = text.find('&');
        std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::optional<std::string> name = url_decoded(pair.substr(0, equals));
        std::optional<std::string> value =
            url_decoded(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        query[*name] = *value;
    }
    return query;
}

bool set_target(ConsoleRequest &request, std::string_view target) {
    const std::size_t mark = target.find('?');
    std::optional<std::string> path = percent_decoded(target.substr(0, mark), false);  // '+' is a space only in a query
    std::optional<std::map<std::string, std::string>> query =
        parse_query(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));
    if (!path || !query) return false;
    request.path = std::move(*path);
    request.raw_path = std::string(target.substr(0, mark));
    request.query = std::move(*query);
    return true;
}

}  // namespace bbshost
