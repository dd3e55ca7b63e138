// host_config_test.cpp - what validate_host_config refuses, and the channel
// groups a configuration gives.
#include <gtest/gtest.h>

#include "bbshost/runtime/host.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {
namespace {

// Channels 0 and 1 are in group 1 and channels 2 to 4 in group 2, and the two listeners cover the
// same channels with the same groups. Each test starts from this valid configuration and changes
// one thing.
HostConfig good() {
    HostConfig c;
    c.channels = {{0, 2, 1}, {2, 3, 2}};
    c.listeners = {{"127.0.0.1", 2323, 0, 2, 1}, {"127.0.0.1", 2324, 2, 3, 2}};
    c.modules = {"VELKO"};
    return c;
}

TEST(HostConfig, Faults) {
    struct Case {
        const char *what;
        void (*change)(HostConfig &);
        const char *expected;  // part of the one fault; "" for none
    } cases[] = {
        {"good", [](HostConfig &) {}, ""},
        {"overlap", [](HostConfig &c) { c.channels[1].first = 1; c.listeners.clear(); }, "overlaps"},
        {"gap", [](HostConfig &c) { c.channels[1].first = 3; c.listeners.clear(); }, "belong to no range"},
        {"listener group", [](HostConfig &c) { c.listeners[1].group = 1; }, "listener says 1"},
        {"listener channel", [](HostConfig &c) { c.listeners[1].channel_count = 4; }, "channel 5 is in no"},
        {"web on loopback", [](HostConfig &c) { c.listeners[1].kind = "web"; }, ""},
        {"web on every address without TLS",
         [](HostConfig &c) {
             c.listeners[1].kind = "web";
             c.listeners[1].address = "0.0.0.0";
         },
         "a web listener without tls_certificate and tls_key serves loopback only"},
        {"web on every address with TLS",
         [](HostConfig &c) {
             c.listeners[1].kind = "web";
             c.listeners[1].address = "0.0.0.0";
             c.listeners[1].tls_certificate = "c.pem";
             c.listeners[1].tls_key = "k.pem";
         },
         ""},
        {"clock start", [](HostConfig &c) { c.clock.mode = ClockMode::settable; c.clock.start = "2024-02-30 10:00:00"; },
         "expected a moment"},
        {"speed", [](HostConfig &c) { c.clock.speed = 0.5; }, "clock speed"},
        {"module name", [](HostConfig &c) { c.modules = {"../x"}; }, "module \"../x\""},
        {"limit", [](HostConfig &c) { c.limits.idle_timeout = -1; }, "idle_timeout"},
        {"no warnings", [](HostConfig &c) { c.charging.warn_minutes.clear(); }, ""},
        {"warn mark 0", [](HostConfig &c) { c.charging.warn_minutes = {5, 0}; },
         "charging warn_minutes entry 2: expected whole minutes from 1 to 1440, found 0"},
        {"warn marks 9", [](HostConfig &c) { c.charging.warn_minutes = {1, 2, 3, 4, 5, 6, 7, 8, 9}; },
         "charging warn_minutes entry 9: expected at most 8 marks, found 9"},
        {"warn mark twice", [](HostConfig &c) { c.charging.warn_minutes = {5, 5}; },
         "charging warn_minutes entry 2: 5 minutes is given twice"},
    };
    for (const Case &c : cases) {
        HostConfig config = good();
        c.change(config);
        const auto faults = validate_host_config(config);
        if (*c.expected == 0) {
            EXPECT_TRUE(faults.empty()) << c.what << ": " << faults.front();
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << c.what;
        EXPECT_NE(faults[0].find(c.expected), std::string::npos) << c.what << ": " << faults[0];
    }
}

TEST(HostConfig, ChannelsComeFromTheListenersWhenNotGiven) {
    HostConfig config = good();
    config.channels.clear();
    EXPECT_TRUE(validate_host_config(config).empty());
    // Two channels of group 1 from the first listener, then three of group 2 from the second,
    // indexed by channel.
    EXPECT_EQ(channel_groups_of(config), (std::vector<int16_t>{1, 1, 2, 2, 2}));
}

}  // namespace
}  // namespace bbshost
