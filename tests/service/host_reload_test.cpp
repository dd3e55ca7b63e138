// host_reload_test.cpp - the configuration read again by a running host (the
// network front end on it, the module linked in): limits, holidays and
// low-credit marks take effect at once, for callers already on too; a
// listener waits for a restart; a configuration that cannot be read or used
// changes nothing; SIGHUP reads it while the host runs.
//
// The demo data: Gus (GUEST) pays 6 a tick, 24 credits a minute, on group 1;
// the host clock is the test's: each advance(15) runs one charging tick.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "bbshost/accounts/account_store.h"
#include "bbshost/charging/credit_warnings.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

constexpr const char *kMoment = "2024-03-04 12:00:00";  // a Monday
constexpr int64_t kTick = 15;



const std::vector<int> *marks_of(NetTestHost &host) {
    const CreditWarnings *w = host.host().context().held<CreditWarnings>(Service::credit_warnings);
    return w ? &w->marks() : nullptr;
}

TEST(HostReload, LimitsAndHolidaysTakeEffectAtOnceAndAListenerWaitsForARestart) {
    NetTestHost host;  // at most 4 connections an address, no idle time-out
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_EQ(host.host().loop().clock().moment().day_of_week, 1);
    const uint16_t port = host.port(0);

    HostConfig next = host.host().config();
    next.limits.max_connections_per_address = 1;
    next.limits.idle_timeout = 1;
    next.holidays = {{"2024-03-04", 0}};
    next.listeners[0].port = 2;
    const ConfigChanges changes = host.host().reconfigure(next);
    EXPECT_EQ(changes.applied, (std::vector<std::string>{"[limits] idle_timeout",
                                                         "[limits] max_connections_per_address", "[[holiday]]"}));
    EXPECT_EQ(changes.need_restart, std::vector<std::string>{"[[listener]]"});

    // The holiday: Monday answers Sunday from now on.
    EXPECT_EQ(host.host().loop().clock().moment().day_of_week, 0);
    // The listener stays where it is, and says so in the configuration.
    EXPECT_EQ(host.port(0), port);
    EXPECT_EQ(host.host().config().listeners[0].port, 0);
    EXPECT_EQ(host.host().config().limits.max_connections_per_address, 1);
    // A second call from Anna's address is refused at once.
    auto second = host.connect(1);
    ASSERT_TRUE(host.pump_until([&] { return second->closed(); }, {second.get(), anna.get()}));
    EXPECT_TRUE(second->contains("Too many connections from your address (at most 1).")) << second->text();
    // Anna, on since before, is logged off after a second without input.
    ASSERT_TRUE(host.pump_until([&] { return anna->closed(); }, {anna.get()}));
    EXPECT_TRUE(anna->contains("Nothing typed for 1 second: you are logged off.")) << anna->text();
}

TEST(HostReload, LowCreditMarksTurnOnChangeAndTurnOffForTheCallersOn) {
    NetTestOptions options;
    options.charging.warn_minutes = {};
    NetTestHost host(options);
    host.host().accounts().credit("Gus", 264 - host.host().accounts().find("Gus")->balance, kMoment);  // 11 minutes
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    EXPECT_EQ(marks_of(host), nullptr);
    host.advance(kTick);
    EXPECT_EQ(count_of(all_sent(host, *gus), "of credit left"), 0u);

    // Marks of 20 minutes: Gus, at 10 and a half (told as about 11), is told
    // at the next charge.
    HostConfig next = host.host().config();
    next.charging.warn_minutes = {20};
    EXPECT_EQ(host.host().reconfigure(next).applied, std::vector<std::string>{"[charging] warn_minutes"});
    ASSERT_NE(marks_of(host), nullptr);
    EXPECT_EQ(*marks_of(host), std::vector<int>{20});
    host.advance(kTick);
    EXPECT_EQ(count_of(all_sent(host, *gus), "About 11 minutes of credit left at 24 credits per minute."), 1u);

    // 20 kept and 5 added: 20 was told and is not told again; 5 is told when
    // the balance falls below it.
    next.charging.warn_minutes = {5, 20};
    host.host().reconfigure(next);
    EXPECT_EQ(*marks_of(host), (std::vector<int>{20, 5}));
    host.advance(kTick);
    EXPECT_EQ(count_of(all_sent(host, *gus), "of credit left"), 0u);
    host.advance(21 * kTick);  // 252 - 6 - 126 = 120: 5 minutes exactly
    EXPECT_EQ(count_of(all_sent(host, *gus), "of credit left"), 0u);
    host.advance(kTick);
    EXPECT_EQ(count_of(all_sent(host, *gus), "About 5 minutes of credit left"), 1u);  // 4.75

    // No marks: no watcher, nothing told.
    next.charging.warn_minutes = {};
    host.host().reconfigure(next);
    EXPECT_EQ(marks_of(host), nullptr);
    host.advance(8 * kTick);  // 114 - 48 = 66: below 3 minutes
    EXPECT_EQ(count_of(all_sent(host, *gus), "of credit left"), 0u);
    EXPECT_EQ(host.host().accounts().find("Gus")->balance, 66);
}

TEST(HostReload, AConfigurationThatCannotBeUsedChangesNothing) {
    NetTestHost host;
    const HostConfig before = host.host().config();
    HostConfig next = before;
    next.limits.idle_timeout = 5;
    next.charging.warn_minutes = {5, 5};
    EXPECT_THROW(host.host().reconfigure(next), HostError);
    EXPECT_EQ(host.host().config().limits.idle_timeout, before.limits.idle_timeout);
    EXPECT_EQ(host.host().config().charging.warn_minutes, before.charging.warn_minutes);

    const struct {
        const char *what;
        std::function<HostConfig()> read;
        const char *logged;
    } cases[] = {
        {"a file that does not parse", [] () -> HostConfig { throw std::runtime_error("test.toml:3: expected a value"); },
         "test.toml not re-read; the running configuration stays: test.toml:3: expected a value"},
        {"a configuration with a fault", [next] { return next; },
         "test.toml not re-read; the running configuration stays: the configuration is not usable:"},
    };
    for (const auto &c : cases) {
        host.host().set_config_source("test.toml", c.read);
        testing::internal::CaptureStderr();
        host.host().reload();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(count_of(log, "\n"), 1u) << c.what << ": one line: " << log;
        EXPECT_EQ(host.host().config().limits.idle_timeout, before.limits.idle_timeout) << c.what;
    }
}

TEST(HostReload, SighupReadsTheConfigurationAgainWhileTheHostRuns) {
    NetTestHost host;
    HostConfig next = host.host().config();
    next.limits.login_timeout = 7;
    next.listeners[1].port = 3;
    int reads = 0;
    host.host().set_config_source("test.toml", [&] {
        ++reads;
        host.host().loop().post([&] { host.host().stop(); });
        return next;
    });
    host.host().loop().post([] { ::kill(::getpid(), SIGHUP); });
    testing::internal::CaptureStderr();
    const int stopped_by = host.host().run();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stopped_by, 0);  // stop(), not the signal
    EXPECT_EQ(reads, 1);
    EXPECT_NE(log.find("test.toml re-read: in effect now: [limits] login_timeout; only a restart changes (the "
                       "running values stay): [[listener]]\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(host.host().config().limits.login_timeout, 7);
}

}  // namespace
}  // namespace bbshost::test
