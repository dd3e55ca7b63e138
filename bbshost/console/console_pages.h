// console_pages.h - the web console's pages: one HTML page per part (who
// is on, rates, earnings, ledger, audit journal, accounts) and the login
// page, each a frame that the console's script (pages/console.js) fills
// from the JSON API; the script and the style sheet. They hold no data,
// so anybody may fetch them; every answer carries a content security
// policy that lets only the host's own script run.
#pragma once

#include <optional>

#include "bbshost/console/console_request.h"

namespace bbshost {

// The page REQUEST asks for (GET or HEAD of /, /login, /rates, /earnings,
// /ledger, /audit, /accounts, /console.js, /console.css), or nothing.
std::optional<ConsoleResponse> console_page(const ConsoleRequest &request);

// The headers every answer of the console carries: the content security
// policy, no sniffing, no framing, no referrer, no caching.
void add_console_headers(ConsoleResponse &response);

extern const char *const kConsoleScript;  // pages/console.js
extern const char *const kConsoleStyle;   // pages/console.css

}  // namespace bbshost
