// websocket_handshake.h - the opening handshake of a WebSocket: whether an
// HTTP request is a proper upgrade from a page of this host, and the 101
// response that accepts it.
//
// A proper upgrade is a GET with "Upgrade: websocket", a Connection header
// holding "upgrade", "Sec-WebSocket-Version: 13" and a Sec-WebSocket-Key of
// 16 bytes in base64. Its Origin must be one of ALLOWED_ORIGINS (exactly,
// any letter case): browsers send the origin of the page that opens the
// socket, so a page of another site cannot open a caller's line on a
// visitor's behalf (and a DNS name pointed at this host does not pass).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bbshost/http/http_request.h"
#include "bbshost/http/http_response.h"

namespace bbshost {

struct UpgradeCheck {
    int status = 0;      // 0: accepted; else the status to answer (400, 403, 405, 426)
    std::string reason;  // why not, for the log
};

// Checks REQUEST as above.
UpgradeCheck check_upgrade(const HttpRequest &request, const std::vector<std::string> &allowed_origins);

// The 101 response for a checked REQUEST.
HttpResponse accept_upgrade(const HttpRequest &request);

// Sec-WebSocket-Accept for KEY: base64 of the SHA-1 of KEY and the
// protocol's fixed GUID.
std::string websocket_accept_key(std::string_view key);

// The origins a page of a listener has: http:// or https:// (with TLS),
// each host name (an IPv6 address in brackets), and ":PORT" unless PORT is
// the scheme's default.
std::vector<std::string> listener_origins(const std::vector<std::string> &host_names, uint16_t port, bool tls);

}  // namespace bbshost
