// console_pages.cpp - the console's HTML frames (console_pages.h).
#include "bbshost/console/console_pages.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace bbshost {
namespace {

struct Page {
    std::string_view path;
    std::string_view name;   // data-page, for the script
    std::string_view title;
    std::string_view main;   // the page's own frame
};

constexpr const char *kFilters = R"(<label>User<input name="user" maxlength="64"></label>)";

const std::array<Page, 7> kPages{{
    {"/", "callers", "Who is on",
     R"(<p><span id="count"></span> <span class="note" id="live">connecting...</span></p>
<div id="notice"></div><div id="callers"></div>)"},
    {"/rates", "rates", "Rates",
     R"(<h3>Rates in force</h3><div id="groups"></div><h3>Week grid</h3><div class="grid" id="grid"></div>
<h3>What the check finds</h3><div id="findings"></div>)"},
    {"/earnings", "earnings", "Earnings",
     R"(<div id="totals"></div><div class="plots"><div id="hourly-by-group"></div><div id="hourly-by-class"></div>
<div id="daily-by-group"></div><div id="daily-by-class"></div></div>)"},
    {"/ledger", "ledger", "Ledger", ""},
    {"/audit", "audit", "Audit journal",
     R"(<form class="filters"><label>Since<input name="since" placeholder="YYYY-MM-DD"></label>
<label>Until<input name="until" placeholder="YYYY-MM-DD"></label><label>Who<input name="who" maxlength="64"></label>
<label>File<input name="file" maxlength="64"></label><button>Show</button></form><div id="audit-rows"></div>)"},
    {"/accounts", "accounts", "Accounts",
     R"(<form class="filters"><label>User id contains<input name="q" maxlength="64"></label><button>Search</button></form>
<div id="account-list"></div><div id="account-notice"></div><div id="account-detail"></div>)"},
    {"/login", "login", "Log in",
     R"(<form id="login-form" class="panel"><p><label>Sysop user id<input name="user" maxlength="64" autocomplete="username" required></label></p>
<p><label>Password<input name="password" type="password" maxlength="256" autocomplete="current-password" required></label></p>
<p><button id="login-button">Log in</button></p><div id="login-error"></div></form>)"},
}};

std::string ledger_main() {
    return fmt::format(R"(<form class="filters">{}<label>Since<input name="since" placeholder="YYYY-MM-DD"></label>
<label>Until<input name="until" placeholder="YYYY-MM-DD"></label>
<label>Kind<select name="kind"><option value="">any</option><option>time</option><option>credit</option><option>debit</option></select></label>
<button>Search</button> <a id="csv" href="/api/v1/ledger?format=csv" download="ledger.csv">Download CSV</a></form>
<div id="ledger-totals"></div><div id="ledger-rows"></div>)",
                       kFilters);
}

std::string page_html(const Page &page) {
    std::string nav;
    if (page.name != "login") {
        for (const Page &other : kPages)
            if (other.name != "login")
                nav += fmt::format(R"(<a href="{}"{}>{}</a>)", other.path, other.name == page.name ? R"( class="here")" : "",
                                   other.title);
        nav += R"(<span class="who">Sysop <b id="who"></b> <button id="logout">Log out</button></span>)";
    }
    return fmt::format(R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{0} - bbshost console</title>
<link rel="stylesheet" href="/console.css"></head>
<body data-page="{1}"><header><b>bbshost console</b>{2}</header>
<main><h2>{0}</h2>
{3}
</main><script src="/console.js"></script></body></html>
)",
                       page.title, page.name, nav, page.name == "ledger" ? ledger_main() : std::string(page.main));
}

ConsoleResponse asset(const char *type, std::string body) {
    ConsoleResponse response;
    response.content_type = type;
    response.body = std::move(body);
    add_console_headers(response);
    return response;
}

}  // namespace

void add_console_headers(ConsoleResponse &response) {
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                  "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    bool cached = false;
    for (const auto &[name, value] : response.headers) cached = cached || name == "Cache-Control";
    if (!cached) response.headers.emplace_back("Cache-Control", "no-store");
}

std::optional<ConsoleResponse> console_page(const ConsoleRequest &request) {
    if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
    if (request.path == "/console.js") return asset("text/javascript; charset=utf-8", kConsoleScript);
    if (request.path == "/console.css") return asset("text/css; charset=utf-8", kConsoleStyle);
    for (const Page &page : kPages)
        if (request.path == page.path) return asset("text/html; charset=utf-8", page_html(page));
    return std::nullopt;
}

}  // namespace bbshost
