// config_ranges_test.cpp - the ranges bbshost.toml is held to: channel groups
// 0 to 16, channel numbers that end at 32766 whether the first channel is
// given or implied (named as the file gives it, never wrapped), and every
// [limits] key at both ends of its range, 0 meaning no limit where it says so.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bbshost/config/config_file.h"
#include "bbshost/config/limit_keys.h"
#include "config_faults.h"

namespace bbshost {
namespace {

const std::filesystem::path kFile = "/srv/bbs/bbshost.toml";
const std::filesystem::path kModules = "/opt/bbshost/modules";

// The message parsing TEXT gives, or "" when it is accepted.
using test::config_fault;

TEST(ConfigRanges, ChannelGroupsZeroToSixteen) {
    struct Case {
        std::string text;
        std::string message;  // "" when accepted; else the whole message
    };
    const Case cases[] = {
        {"[[listener]]\ngroup = 0\nchannels = 1\n", ""},
        {"[[listener]]\ngroup = 16\nchannels = 1\n", ""},
        {"[[listener]]\nchannels = 1\n\ngroup = 17\n",
         "/srv/bbs/bbshost.toml:4: [[listener]] 1: group: expected an integer from 0 to 16, found 17"},
        {"[[listener]]\ngroup = -1\nchannels = 1\n",
         "/srv/bbs/bbshost.toml:2: [[listener]] 1: group: expected an integer from 0 to 16, found -1"},
        {"[[listener]]\ngroup = 1\nchannels = 1\n[[listener]]\ngroup = 32767\nchannels = 1\n",
         "/srv/bbs/bbshost.toml:5: [[listener]] 2: group: expected an integer from 0 to 16, found 32767"},
        {"[[channels]]\nfirst = 0\ncount = 4\ngroup = 16\n", ""},
        {"[[channels]]\nfirst = 0\ncount = 4\ngroup = 17\n",
         "/srv/bbs/bbshost.toml:4: [[channels]] 1: group: expected an integer from 0 to 16, found 17"},
    };
    for (const Case &c : cases) EXPECT_EQ(config_fault(c.text), c.message) << c.text;
}

TEST(ConfigRanges, ChannelNumbersEndAtTheLastChannelAndNeverWrap) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        // Given: the last channel may be 32766, not one more.
        {"[[listener]]\ngroup = 1\nfirst_channel = 32000\nchannels = 767\n", ""},
        {"[[listener]]\ngroup = 1\nfirst_channel = 32000\nchannels = 768\n",
         "/srv/bbs/bbshost.toml:4: [[listener]] 1: channels: 768 channels from first_channel 32000 would end at "
         "channel 32767; channels end at 32766"},
        // Implied by the listeners before: named as such.
        {"[[listener]]\ngroup = 1\nchannels = 32000\n[[listener]]\ngroup = 2\nchannels = 1000\n",
         "/srv/bbs/bbshost.toml:6: [[listener]] 2: channels: 1000 channels from channel 32000 (right after the "
         "listener before) would end at channel 32999; channels end at 32766"},
        // The first listener takes every channel: the next one's first
        // channel, 32767, is past int16 channels; it was taken as -32768.
        {"[[listener]]\ngroup = 1\nchannels = 32767\n[[listener]]\ngroup = 2\nchannels = 1\n",
         "/srv/bbs/bbshost.toml:6: [[listener]] 2: channels: 1 channels from channel 32767 (right after the "
         "listener before) would end at channel 32767; channels end at 32766"},
        {"[[listener]]\ngroup = 1\nchannels = 32768\n",
         "/srv/bbs/bbshost.toml:3: [[listener]] 1: channels: expected an integer from 1 to 32767, found 32768"},
        {"[[channels]]\nfirst = 32766\ncount = 1\ngroup = 1\n", ""},
        {"[[channels]]\nfirst = 32766\ncount = 2\ngroup = 1\n",
         "/srv/bbs/bbshost.toml:3: [[channels]] 1: count: 2 channels from first 32766 would end at channel 32767; "
         "channels end at 32766"},
    };
    for (const Case &c : cases) EXPECT_EQ(config_fault(c.text), c.message) << c.text;

    const HostConfig two = parse_host_config(
        "[[listener]]\ngroup = 1\nchannels = 32000\n[[listener]]\ngroup = 2\nchannels = 766\n", kFile, kModules);
    ASSERT_EQ(two.listeners.size(), 2u);
    EXPECT_EQ(two.listeners[1].first_channel, 32000);
    EXPECT_EQ(two.listeners[1].channel_count, 766);
}

TEST(ConfigRanges, EveryLimitKeyAtBothEndsOfItsRange) {
    for (const LimitKey &k : limit_keys()) {
        const std::string expected = fmt::format("expected an integer from {} to {}", k.low, k.high);
        for (const int value : {k.low, k.high}) {
            const HostConfig config = parse_host_config(fmt::format("[limits]\n{} = {}\n", k.key, value), kFile,
                                                        kModules);
            EXPECT_EQ(config.limits.*k.field, value) << k.key;
        }
        for (const int64_t value : {int64_t{k.low} - 1, int64_t{k.high} + 1}) {
            const std::string message = config_fault(fmt::format("[limits]\n{} = {}\n", k.key, value));
            EXPECT_EQ(message, fmt::format("/srv/bbs/bbshost.toml:2: [limits] {}: {}, found {}", k.key, expected,
                                           value));
        }
    }
}

TEST(ConfigRanges, ZeroMeansNoLimitForConnectionsAndAttempts) {
    const HostConfig config = parse_host_config("[limits]\nmax_connections_per_address = 0\nlogin_attempts = 0\n",
                                                kFile, kModules);
    EXPECT_EQ(config.limits.max_connections_per_address, 0);
    EXPECT_EQ(config.limits.login_attempts, 0);
    // What `bbshost init` writes beside them says so.
    const std::string text = default_config_text(false, {"VELKO"});
    for (const char *key : {"max_connections_per_address", "login_attempts", "idle_timeout"}) {
        const std::size_t at = text.find(std::string("# ") + key + " = ");
        ASSERT_NE(at, std::string::npos) << key;
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find("0: "), std::string::npos) << line;
    }
}

// The sysop guide's configuration example gives every [limits] key with its
// range ("key = default   # LOW-HIGH: meaning"): the same as the reader's.
TEST(ConfigRanges, TheSysopGuideGivesEveryLimitWithTheReadersRange) {
    const std::filesystem::path readme =
        std::filesystem::path(VELKO_SOURCE_DATA).parent_path() / "docs" / "sysop-guide.md";
    std::ifstream in(readme);
    ASSERT_TRUE(in) << readme;
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t limits = all.find("\n[limits]");
    ASSERT_NE(limits, std::string::npos);
    for (const LimitKey &k : limit_keys()) {
        const std::size_t at = all.find(fmt::format("\n{} = ", k.key), limits);
        ASSERT_NE(at, std::string::npos) << k.key << " is not in the sysop guide's [limits]";
        const std::string line = all.substr(at + 1, all.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(fmt::format("{} = {} ", k.key, HostLimits{}.*k.field)), std::string::npos)
            << "default: " << line;
        EXPECT_NE(line.find(fmt::format("# {}-{}:", k.low, k.high)), std::string::npos) << "range: " << line;
    }
}

}  // namespace
}  // namespace bbshost
