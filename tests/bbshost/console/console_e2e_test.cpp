// console_e2e_test.cpp - the web console's API against the whole host: the
// demo folder, the module linked in, callers over real telnet connections
// and the console's own HTTP listener, all on loopback.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/ledger_csv.h"
#include "bbshost/console/api_keys.h"
#include "console_client.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

using nlohmann::json;

NetTestOptions with_console() {
    NetTestOptions options;
    options.web_console.enabled = true;
    return options;
}

struct ConsoleHost {
    explicit ConsoleHost(NetTestOptions options = with_console())
        : net(std::move(options)), sysop(net, net.console().port()) {}
    NetTestHost net;
    ConsoleClient sysop;

    ConsoleClient client() { return ConsoleClient(net, net.console().port()); }
    bool sysop_in() { return sysop.log_in("SYSOP", net.password("SYSOP")); }
    json get(const std::string &path) {
        HttpAnswer answer = sysop.get(path);
        EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
        return json::parse(answer.body, nullptr, false);
    }
    // The row of USER in who-is-on, or null.
    json caller(const std::string &user) {
        const json all = get("/api/v1/callers");
        for (const json &row : all["callers"])
            if (row["user"] == user) return row;
        return nullptr;
    }
    int64_t balance(const std::string &user) { return net.host().accounts().find(user)->balance; }
    std::size_t audit_rows() { return get("/api/v1/audit")["count"].get<std::size_t>(); }
};

TEST(ConsoleEndToEnd, WhoIsOnShowsEachCallersClassPriceAndCreditAndTheTickTakesTheCharge) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    set_balance(c.net, "Anna", 5000, "2024-03-04 11:00:00");
    auto anna = c.net.connect(0);
    ASSERT_TRUE(c.net.log_in(*anna, "Anna", c.net.password("Anna")));
    auto bert = c.net.connect(1);
    ASSERT_TRUE(c.net.log_in(*bert, "Bert", c.net.password("Bert")));

    json row = c.caller("Anna");
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["channel"], 0);
    EXPECT_EQ(row["kind"], "telnet");
    EXPECT_EQ(row["group"], 1);
    EXPECT_EQ(row["class"], "NORMAL");
    // The demo's Monday day rate on group 1 with NORMAL's surcharge: 4 x (4 + 1).
    EXPECT_EQ(row["rate"], 4);
    EXPECT_EQ(row["surcharge"], 1);
    EXPECT_EQ(row["per_minute"], 20);
    EXPECT_EQ(row["balance"], 5000);
    EXPECT_EQ(row["minutes_left"], 250);
    EXPECT_EQ(row["post_paid"], false);
    EXPECT_GE(row["idle_seconds"].get<int>(), 0);
    json post_paid = c.caller("Bert");
    ASSERT_FALSE(post_paid.is_null());
    EXPECT_EQ(post_paid["group"], 2);
    EXPECT_EQ(post_paid["channel"], 2);
    EXPECT_EQ(post_paid["post_paid"], true);
    EXPECT_TRUE(post_paid["minutes_left"].is_null());  // no cut-off

    c.net.advance(15);  // a tick
    c.net.pump_for(50, {anna.get(), bert.get()});
    row = c.caller("Anna");
    EXPECT_EQ(row["balance"], 4995);
    EXPECT_EQ(row["balance"], c.balance("Anna"));
    EXPECT_EQ(row["seconds_on"], 15);
    // The ledger says the same: the newest row of Anna is the tick's charge.
    const json ledger = c.get("/api/v1/ledger?user=Anna&kind=time");
    ASSERT_GE(ledger["rows"].size(), 1u);
    EXPECT_EQ(ledger["rows"].back()["amount"], -5);
    EXPECT_EQ(ledger["rows"].back()["balance"], 4995);
}

TEST(ConsoleEndToEnd, AClassTheModuleRemapsShowsAsItIsCharged) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    auto anna = c.net.connect(1);
    ASSERT_TRUE(c.net.log_in(*anna, "Anna", c.net.password("Anna")));
    const json row = c.caller("Anna");
    ASSERT_FALSE(row.is_null()) << c.sysop.get("/api/v1/callers").body;
    EXPECT_EQ(row["class"], "LOCAL");
    EXPECT_EQ(row["per_minute"], 24);
}

TEST(ConsoleEndToEnd, LoggingACallerOffTellsHimEndsTheCallAndIsAudited) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    auto anna = c.net.connect(0);
    ASSERT_TRUE(c.net.log_in(*anna, "Anna", c.net.password("Anna")));
    const std::size_t before = c.audit_rows();
    HttpAnswer answer = c.sysop.post("/api/v1/callers/0/logoff", R"({"message": "Closing for the night."})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(c.net.pump_until([&] { return anna->closed(); }, {anna.get()}));
    EXPECT_TRUE(anna->contains("Closing for the night."));
    EXPECT_TRUE(c.caller("Anna").is_null());
    const json audit = c.get("/api/v1/audit?who=SYSOP&file=sessions_on");
    ASSERT_EQ(c.audit_rows(), before + 1);
    ASSERT_EQ(audit["rows"].size(), 1u);
    EXPECT_EQ(audit["rows"][0]["record"], "channel=0");
    EXPECT_EQ(audit["rows"][0]["old"], "user_id=\"Anna\"");
    // Nobody there: nothing to do, nothing written.
    EXPECT_EQ(c.sysop.post("/api/v1/callers/0/logoff").status, 404);
    EXPECT_EQ(c.audit_rows(), before + 1);
}

TEST(ConsoleEndToEnd, CreditsLocksAndPasswordsAreDoneAndAuditedWithTheSysopsId) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    const int64_t start = c.balance("Gus");
    HttpAnswer answer = c.sysop.post("/api/v1/accounts/gus/credit", R"({"amount": 30})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(c.balance("Gus"), start + 30);
    // A debit may not go below zero: refused, nothing changed.
    EXPECT_EQ(c.sysop.post("/api/v1/accounts/Gus/credit", R"({"amount": -100000})").status, 409);
    EXPECT_EQ(c.balance("Gus"), start + 30);
    EXPECT_EQ(c.sysop.post("/api/v1/accounts/Gus/credit", R"({"amount": "30"})").status, 400);
    EXPECT_EQ(c.sysop.post("/api/v1/accounts/Nobody/credit", R"({"amount": 30})").status, 404);

    ASSERT_EQ(c.sysop.post("/api/v1/accounts/Gus/lock", R"({"reason": "unpaid bill"})").status, 200);
    EXPECT_EQ(c.net.host().accounts().lock_of("Gus")->reason, "unpaid bill");
    EXPECT_EQ(c.get("/api/v1/accounts/Gus")["lock"]["reason"], "unpaid bill");
    ASSERT_EQ(c.sysop.post("/api/v1/accounts/Gus/unlock").status, 200);
    EXPECT_FALSE(c.net.host().accounts().lock_of("Gus"));
    EXPECT_EQ(c.sysop.post("/api/v1/accounts/Gus/unlock").status, 409);

    answer = c.sysop.post("/api/v1/accounts/Gus/password");
    ASSERT_EQ(answer.status, 200);
    const std::string password = json_text_of(answer.body, "password");
    EXPECT_GE(password.size(), 12u);
    EXPECT_TRUE(c.net.host().accounts().verify_password("Gus", password));
    EXPECT_FALSE(c.net.host().accounts().verify_password("Gus", c.net.password("Gus")));

    const json audit = c.get("/api/v1/audit?who=SYSOP");
    std::vector<std::string> seen;
    for (const json &row : audit["rows"]) seen.push_back(row["file"].get<std::string>() + " " + row["action"].get<std::string>() + " " + (row["new"].is_null() ? "-" : row["new"].get<std::string>()));
    const std::vector<std::string> expected = {
        "accounts update password=changed",
        "account_locks delete -",
        "account_locks insert reason=\"unpaid bill\" since=\"2024-03-04 12:00:00\"",
        "accounts update balance=" + std::to_string(start + 30),
    };
    EXPECT_EQ(seen, expected);
    // The new password is in no journal row.
    EXPECT_EQ(audit.dump().find(password), std::string::npos);
}

TEST(ConsoleEndToEnd, WritesWithoutTheSessionsCsrfTokenOrARightKeyChangeNothing) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    const int64_t start = c.balance("Anna");
    const std::size_t rows = c.audit_rows();
    const std::string credit = "/api/v1/accounts/Anna/credit";
    const std::string body = R"({"amount": 10})";
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    const std::string forged(64, 'a');
    const Case cases[] = {
        {"no token", {{"Content-Type", "application/json"}}, 403},
        {"a forged token", {{"X-CSRF-Token", forged}}, 403},
        {"another session's token", {{"X-CSRF-Token", "x"}}, 403},
        {"an unknown API key", {{"Authorization", "Bearer " + forged}}, 401},
        {"not a bearer key", {{"Authorization", "Basic c3lzb3A6eA=="}}, 401},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(c.sysop.request("POST", credit, body, k.headers).status, k.status);
    }
    // A read-only key reads and may not write; a full key writes without a CSRF token.
    const std::string reader = add_api_key(c.net.host().database().handle(), "reports", true, "2024-03-04 12:00:00");
    const std::string writer = add_api_key(c.net.host().database().handle(), "billing", false, "2024-03-04 12:00:00");
    ConsoleClient script = c.client();
    EXPECT_EQ(script.request("GET", "/api/v1/accounts", {}, {{"Authorization", "Bearer " + reader}}).status, 200);
    EXPECT_EQ(script.request("POST", credit, body, {{"Authorization", "Bearer " + reader}}).status, 403);
    EXPECT_EQ(c.balance("Anna"), start);
    EXPECT_EQ(c.audit_rows(), rows);
    EXPECT_EQ(script.request("POST", credit, body, {{"Authorization", "Bearer " + writer}}).status, 200);
    EXPECT_EQ(c.balance("Anna"), start + 10);
    EXPECT_EQ(c.get("/api/v1/audit")["rows"][0]["who"], "key billing");
    // A deleted key is refused at once.
    ASSERT_TRUE(delete_api_key(c.net.host().database().handle(), "billing"));
    EXPECT_EQ(script.request("POST", credit, body, {{"Authorization", "Bearer " + writer}}).status, 401);
    EXPECT_EQ(c.balance("Anna"), start + 10);
}

TEST(ConsoleEndToEnd, OnlyASysopsRightPasswordLogsIn) {
    NetTestOptions options = with_console();
    options.web_console.sysops = {"bert"};  // a sysop by the configuration, not by the account
    ConsoleHost c(options);
    c.net.host().accounts().lock("Gus", "test", "2024-03-04 11:00:00");
    c.net.host().accounts().change("Gus", AccountChange{std::nullopt, true, std::nullopt});
    struct Case {
        std::string user, password;
        bool in;
    };
    const Case cases[] = {
        {"SYSOP", c.net.password("SYSOP"), true},
        {"sysop", c.net.password("SYSOP"), true},
        {"Bert", c.net.password("Bert"), true},
        {"Anna", c.net.password("Anna"), false},   // a caller, not a sysop
        {"Gus", c.net.password("Gus"), false},     // a sysop, but locked
        {"SYSOP", "wrong", false},
        {"Nobody", "wrong", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.user + " " + (k.in ? "in" : "out"));
        ConsoleClient client = c.client();
        EXPECT_EQ(client.log_in(k.user, k.password), k.in);
        EXPECT_EQ(!client.cookie().empty(), k.in);
        EXPECT_EQ(client.get("/api/v1/callers").status, k.in ? 200 : 401);
    }
    // Bad bodies are refused before any check.
    ConsoleClient client = c.client();
    EXPECT_EQ(client.request("POST", "/api/v1/login", "{\"user\": 1}").status, 400);
    EXPECT_EQ(client.request("POST", "/api/v1/login", "not json").status, 400);
    EXPECT_EQ(client.request("GET", "/api/v1/login").status, 405);
}

TEST(ConsoleEndToEnd, FailedLoginsHoldTheUserIdAsTheyDoForCallers) {
    NetTestOptions options = with_console();
    options.throttle.user_id_failures = 3;
    ConsoleHost c(options);
    ConsoleClient client = c.client();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(client.log_in("SYSOP", "guess"));
    // Held: the right password fails too, and so does a caller's telnet login.
    EXPECT_FALSE(client.log_in("SYSOP", c.net.password("SYSOP")));
    auto caller = c.net.connect(0);
    EXPECT_NE(c.net.attempt(*caller, "SYSOP", c.net.password("SYSOP")), NetTestHost::Attempt::menu);
}

TEST(ConsoleEndToEnd, ASessionEndsAfterHalfAnHourIdleOrTwelveHoursAndAtLogout) {
    auto now = std::make_shared<int64_t>(1000000);
    NetTestOptions options = with_console();
    options.console_clock = [now] { return *now; };
    ConsoleHost c(options);
    ASSERT_TRUE(c.sysop_in());
    // Used every 29 minutes it lives on, up to 12 hours after the login.
    for (int i = 0; i < 24; ++i) {
        *now += 29 * 60 * 1000;
        ASSERT_EQ(c.sysop.get("/api/v1/session").status, 200) << i;
    }
    *now += 29 * 60 * 1000;  // 12 h 29 min after the login
    EXPECT_EQ(c.sysop.get("/api/v1/session").status, 401);

    ASSERT_TRUE(c.sysop_in());
    *now += 30 * 60 * 1000;
    EXPECT_EQ(c.sysop.get("/api/v1/session").status, 401);

    ASSERT_TRUE(c.sysop_in());
    const std::string cookie = c.sysop.cookie();
    EXPECT_EQ(c.sysop.post("/api/v1/logout").status, 200);
    c.sysop.set_cookie(cookie);  // kept by a thief: no use
    EXPECT_EQ(c.sysop.get("/api/v1/session").status, 401);
}

TEST(ConsoleEndToEnd, EverythingUnderTheApiWantsASessionOrAKey) {
    ConsoleHost c;
    ConsoleClient anybody = c.client();
    for (const char *path : {"/api/v1/callers", "/api/v1/rates", "/api/v1/earnings", "/api/v1/ledger", "/api/v1/audit",
                             "/api/v1/accounts", "/api/v1/accounts/Anna", "/api/v1/events", "/api/v1/nothing/here",
                             "/api/v1/ledger?format=csv"}) {
        SCOPED_TRACE(path);
        const HttpAnswer answer = anybody.get(path);
        EXPECT_EQ(answer.status, 401);
        EXPECT_EQ(answer.headers.at("content-type"), "application/problem+json");
        EXPECT_EQ(json::parse(answer.body)["status"], 401);
    }
    EXPECT_EQ(anybody.request("POST", "/api/v1/accounts/Anna/credit", R"({"amount": 5})").status, 401);
    // The pages themselves hold no data and are open.
    EXPECT_EQ(anybody.get("/").status, 200);
    EXPECT_EQ(anybody.get("/login").status, 200);
}

TEST(ConsoleEndToEnd, TheLiveStreamSeesALogonAndALogoff) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    EventStream events(c.net, c.net.console().port(), c.sysop.cookie());
    ASSERT_EQ(events.status(), 200);
    EXPECT_NE(events.wait_for("\"count\":0"), "");
    auto gus = c.net.connect(0);
    ASSERT_TRUE(c.net.log_in(*gus, "Gus", c.net.password("Gus")));
    const std::string on = events.wait_for("\"user\":\"Gus\"");
    ASSERT_NE(on, "");
    EXPECT_EQ(json::parse(on)["count"], 1);
    gus->hang_up();
    EXPECT_NE(events.wait_for("\"count\":0"), "");
}

TEST(ConsoleEndToEnd, TheLedgersCsvIsTheCommandLinesAndNeutralisesFormulas) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    c.net.host().accounts().add(NewAccount{"=HYPERLINK(1)", "NORMAL", "a-long-password-1", false, false, 0},
                                "2024-03-04 11:00:00");
    ASSERT_EQ(c.sysop.post("/api/v1/accounts/=HYPERLINK(1)/credit", R"({"amount": 7})").status, 200);
    ASSERT_EQ(c.sysop.post("/api/v1/accounts/Anna/credit", R"({"amount": -7})").status, 200);
    const HttpAnswer csv = c.sysop.get("/api/v1/ledger?format=csv");
    ASSERT_EQ(csv.status, 200);
    EXPECT_EQ(csv.headers.at("content-type"), "text/csv; charset=utf-8");
    std::ostringstream expected;
    write_ledger_csv(c.net.host().accounts().ledger({}), expected);
    EXPECT_EQ(csv.body, expected.str());
    EXPECT_NE(csv.body.find("\"'=HYPERLINK(1)\""), std::string::npos) << csv.body;
    // Filtered as the page asks.
    const HttpAnswer debits = c.sysop.get("/api/v1/ledger?kind=debit&format=csv");
    EXPECT_EQ(count_of(debits.body, "\n"), 2u) << debits.body;
    EXPECT_EQ(c.sysop.get("/api/v1/ledger?since=yesterday").status, 400);
}

TEST(ConsoleEndToEnd, UserIdsAndReasonsWithMarkupAndControlBytesStayText) {
    ConsoleHost c;
    ASSERT_TRUE(c.sysop_in());
    const std::string id = "<img/src=x/onerror=1>\"'&";
    c.net.host().accounts().add(NewAccount{id, "NORMAL", "a-long-password-1", false, false, 10}, "2024-03-04 11:00:00");
    const std::string reason = "bad\x07\x1b[2J<script>alert(2)</script>";
    const json body = {{"reason", reason}};
    ASSERT_EQ(c.sysop.post("/api/v1/accounts/" + std::string("%3Cimg%2Fsrc=x%2Fonerror=1%3E%22'%26") + "/lock",
                           body.dump())
                  .status,
              200);
    for (const char *path : {"/api/v1/accounts", "/api/v1/audit", "/api/v1/accounts/%3Cimg%2Fsrc=x%2Fonerror=1%3E%22'%26"}) {
        SCOPED_TRACE(path);
        const HttpAnswer answer = c.sysop.get(path);
        ASSERT_EQ(answer.status, 200) << answer.body;
        // No markup and no control byte in the text as sent...
        EXPECT_EQ(answer.body.find('<'), std::string::npos);
        EXPECT_EQ(answer.body.find('\x07'), std::string::npos);
        EXPECT_EQ(answer.body.find('\x1b'), std::string::npos);
        // ...and the values whole once read.
        EXPECT_NE(json::parse(answer.body).dump().find(json(id).dump().substr(1, 10)), std::string::npos);
    }
    EXPECT_EQ(c.get("/api/v1/accounts/%3Cimg%2Fsrc=x%2Fonerror=1%3E%22'%26")["lock"]["reason"], reason);
}

}  // namespace
}  // namespace bbshost::test
