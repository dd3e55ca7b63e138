// websocket_handshake.cpp - checking an upgrade request and answering it.
#include "bbshost/web/websocket_handshake.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace bbshost {

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// True when KEY is base64 of exactly 16 bytes: 22 characters and "==".
bool valid_key(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==") return false;
    return std::all_of(key.begin(), key.begin() + 22, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
    });
}

}  // namespace

std::string websocket_accept_key(std::string_view key) {
    const std::string joined = std::string(key) + std::string(kGuid);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(joined.data()), joined.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char *>(encoded), static_cast<std::size_t>(n));
}

UpgradeCheck check_upgrade(const HttpRequest &request, const std::vector<std::string> &allowed_origins) {
    if (request.method != "GET") return {405, "not a GET"};
    if (!request.has_token("Upgrade", "websocket") || !request.has_token("Connection", "upgrade"))
        return {426, "not a WebSocket upgrade"};
    if (request.header("Sec-WebSocket-Version").value_or("") != "13") return {426, "WebSocket version not 13"};
    if (!valid_key(request.header("Sec-WebSocket-Key").value_or(""))) return {400, "malformed Sec-WebSocket-Key"};
    const std::optional<std::string_view> origin = request.header("Origin");
    if (!origin) return {403, "no Origin"};
    for (const std::string &allowed : allowed_origins)
        if (iequal(*origin, allowed)) return {};
    return {403, fmt::format("Origin {} is not this host's", request.header_list("Origin").substr(0, 100))};
}

HttpResponse accept_upgrade(const HttpRequest &request) {
    HttpResponse response(101);
    response.set_header("Upgrade", "websocket");
    response.set_header("Connection", "Upgrade");
    response.set_header("Sec-WebSocket-Accept", websocket_accept_key(request.header("Sec-WebSocket-Key").value_or("")));
    return response;
}

std::vector<std::string> listener_origins(const std::vector<std::string> &host_names, uint16_t port, bool tls) {
    std::vector<std::string> origins;
    const bool default_port = port == (tls ? 443 : 80);
    for (const std::string &name : host_names) {
        const std::string host = name.find(':') != std::string::npos ? "[" + name + "]" : name;
        origins.push_back(fmt::format("{}://{}{}", tls ? "https" : "http", host,
                                      default_port ? "" : fmt::format(":{}", port)));
    }
    return origins;
}

}  // namespace bbshost
