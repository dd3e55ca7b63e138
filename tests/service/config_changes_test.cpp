// config_changes_test.cpp - what a re-read configuration changes, part by
// part: which parts take effect at once and which wait for a restart, each
// named as the file names it, and the one log line that says so.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bbshost/config/limit_keys.h"
#include "bbshost/runtime/config_changes.h"

namespace bbshost {
namespace {

using Parts = std::vector<std::string>;

HostConfig running_config() {
    HostConfig c;
    c.data_folder = "/srv/bbs";
    c.modules = {"VELKO"};
    c.module_dir = "/usr/lib/bbshost/modules";
    c.listeners = {{"127.0.0.1", 2323, 0, 4, 1}, {"127.0.0.1", 2324, 4, 4, 2}};
    c.clock.zone = "Europe/Berlin";
    c.holidays = {{"2026-12-25", 0}, {"2026-12-26", 0}};
    c.charging.warn_minutes = {10, 5, 1};
    return c;
}

struct Case {
    const char *what;
    std::function<void(HostConfig &)> change;
    Parts applied;
    Parts need_restart;
};

const Case kCases[] = {
    {"nothing", [](HostConfig &) {}, {}, {}},
    {"a limit", [](HostConfig &c) { c.limits.idle_timeout = 60; }, {"[limits] idle_timeout"}, {}},
    {"one logon per user", [](HostConfig &c) { c.limits.one_logon_per_user = false; },
     {"[limits] one_logon_per_user"}, {}},
    {"a holiday added", [](HostConfig &c) { c.holidays.push_back({"2027-01-01", 0}); }, {"[[holiday]]"}, {}},
    {"a holiday's weekday", [](HostConfig &c) { c.holidays[0].as = 6; }, {"[[holiday]]"}, {}},
    {"the holidays in another order", [](HostConfig &c) { std::swap(c.holidays[0], c.holidays[1]); }, {}, {}},
    {"a holiday given twice, the last as before",
     [](HostConfig &c) { c.holidays.insert(c.holidays.begin(), {"2026-12-25", 3}); }, {}, {}},
    {"the marks", [](HostConfig &c) { c.charging.warn_minutes = {15, 5}; }, {"[charging] warn_minutes"}, {}},
    {"the marks turned off", [](HostConfig &c) { c.charging.warn_minutes.clear(); }, {"[charging] warn_minutes"}, {}},
    {"the marks in another order", [](HostConfig &c) { c.charging.warn_minutes = {1, 10, 5}; }, {}, {}},
    {"a listener's port", [](HostConfig &c) { c.listeners[1].port = 2325; }, {}, {"[[listener]]"}},
    {"a listener more", [](HostConfig &c) { c.listeners.push_back({"::1", 2323, 8, 2, 1}); }, {}, {"[[listener]]"}},
    {"a listener's kind", [](HostConfig &c) { c.listeners[1].kind = "web"; }, {}, {"[[listener]]"}},
    {"a web listener's certificate", [](HostConfig &c) { c.listeners[1].tls_certificate = "other.pem"; }, {},
     {"[[listener]]"}},
    {"channel ranges", [](HostConfig &c) { c.channels = {{0, 8, 1}}; }, {}, {"[[channels]]"}},
    {"a module more", [](HostConfig &c) { c.modules.push_back("HELLO"); }, {}, {"[modules] names"}},
    {"the module folder", [](HostConfig &c) { c.module_dir = "/opt/modules"; }, {}, {"[modules] directory"}},
    {"a clock start",
     [](HostConfig &c) {
         c.clock.mode = ClockMode::settable;
         c.clock.start = "2026-12-21 08:00:00";
     },
     {}, {"[clock] start"}},
    {"the clock speed", [](HostConfig &c) { c.clock.speed = 60; }, {}, {"[clock] speed"}},
    {"the time zone", [](HostConfig &c) { c.clock.zone = "Europe/London"; }, {}, {"[clock] zone"}},
    {"the web console turned on", [](HostConfig &c) { c.web_console.enabled = true; }, {}, {"[web_console]"}},
    {"the web console's sysops", [](HostConfig &c) { c.web_console.sysops = {"Ops"}; }, {}, {"[web_console]"}},
    {"the command line's own options", [](HostConfig &c) {
         c.trace = true;
         c.background_commits = true;
     },
     {}, {}},
    {"several parts, each in the file's order",
     [](HostConfig &c) {
         c.charging.warn_minutes = {30};
         c.holidays.clear();
         c.clock.zone = "UTC";
         c.limits.login_attempts = 5;
         c.limits.login_timeout = 30;
         c.listeners[0].address = "0.0.0.0";
         c.modules = {};
     },
     {"[limits] login_timeout", "[limits] login_attempts", "[[holiday]]", "[charging] warn_minutes"},
     {"[modules] names", "[[listener]]", "[clock] zone"}},
};

TEST(ConfigChanges, NamesEachPartThatDiffersAndWhetherItWaitsForARestart) {
    for (const Case &c : kCases) {
        HostConfig next = running_config();
        c.change(next);
        const ConfigChanges changes = config_changes(running_config(), next);
        EXPECT_EQ(changes.applied, c.applied) << c.what;
        EXPECT_EQ(changes.need_restart, c.need_restart) << c.what;
    }
}

// Every key of [limits] the file knows is seen when it changes.
TEST(ConfigChanges, EveryLimitKeyOfTheFileIsSeen) {
    size_t keys = 0;
    for (const LimitKey &key : limit_keys()) {
        HostConfig next = running_config();
        next.limits.*key.field += 1;
        EXPECT_EQ(config_changes(running_config(), next).applied, Parts{std::string("[limits] ") + key.key});
        ++keys;
    }
    EXPECT_GE(keys, 8u);
}

TEST(ConfigChanges, TheRunningConfigurationTakesOnlyThePartsThatApplyAtOnce) {
    HostConfig next = running_config();
    next.limits.max_connections_per_address = 1;
    next.holidays = {{"2027-01-06", 0}};
    next.charging.warn_minutes = {20};
    next.listeners = {{"0.0.0.0", 23, 0, 8, 1}};
    next.clock.zone = "UTC";
    next.modules = {"HELLO"};
    const HostConfig live = with_live_parts(running_config(), next);
    EXPECT_EQ(live.limits.max_connections_per_address, 1);
    EXPECT_EQ(live.holidays, next.holidays);
    EXPECT_EQ(live.charging.warn_minutes, next.charging.warn_minutes);
    ASSERT_EQ(live.listeners.size(), 2u);
    EXPECT_EQ(live.listeners[0].port, 2323);
    EXPECT_EQ(live.clock.zone, "Europe/Berlin");
    EXPECT_EQ(live.modules, Parts{"VELKO"});
    EXPECT_TRUE(config_changes(live, next).applied.empty());
}

TEST(ConfigChanges, OneLineSaysWhatChangedAndWhatWaitsForARestart) {
    const struct {
        ConfigChanges changes;
        const char *line;
    } cases[] = {
        {{}, "bbshost.toml re-read: nothing changed"},
        {{{"[limits] idle_timeout", "[[holiday]]"}, {}}, "bbshost.toml re-read: in effect now: [limits] idle_timeout, [[holiday]]"},
        {{{}, {"[[listener]]", "[modules] names"}},
         "bbshost.toml re-read: nothing to change now; only a restart changes (the running values stay): "
         "[[listener]], [modules] names"},
        {{{"[charging] warn_minutes"}, {"[clock] zone"}},
         "bbshost.toml re-read: in effect now: [charging] warn_minutes; only a restart changes (the running "
         "values stay): [clock] zone"},
    };
    for (const auto &c : cases) EXPECT_EQ(changes_line("bbshost.toml", c.changes), c.line);
}

}  // namespace
}  // namespace bbshost
