// config_file_test.cpp - reading bbshost.toml: the files `bbshost init`
// writes, every section with values, and a table of faulty files with the
// message each must give (file, line, key, what was expected).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "bbshost/config/config_file.h"
#include "config_faults.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost {
namespace {

// Runs configuration texts through the parser and compares the resulting HostConfig, or the
// ConfigError message, with what is expected. The parser takes the text and the file's path
// separately, so most tests need no disk: the path serves for messages, and its folder becomes the
// data folder and the base of a relative module directory. The generated templates are parsed too,
// which ties the writer of the default text to its reader. The last test goes through
// read_host_config and a real folder, first without the file and then with it.
const std::filesystem::path kFile = "/srv/bbs/bbshost.toml";
const std::filesystem::path kModules = "/opt/bbshost/modules";

HostConfig parse(std::string_view text) { return parse_host_config(text, kFile, kModules); }

TEST(ConfigFile, DemoTemplate) {
    HostConfig config = parse(default_config_text(true, {"VELKO"}));
    EXPECT_EQ(config.data_folder, "/srv/bbs");
    EXPECT_EQ(config.modules, std::vector<std::string>{"VELKO"});
    EXPECT_EQ(config.module_dir, kModules);
    ASSERT_EQ(config.listeners.size(), 4u);
    const ListenerConfig &a = config.listeners[0];
    const ListenerConfig &b = config.listeners[1];
    const ListenerConfig &c = config.listeners[2];
    EXPECT_EQ(std::tie(a.kind, a.address, a.port, a.group, a.first_channel, a.channel_count),
              std::make_tuple(std::string("telnet"), std::string("127.0.0.1"), uint16_t{2323}, int16_t{1},
                              int16_t{0}, int16_t{4}));
    EXPECT_EQ(std::tie(b.kind, b.address, b.port, b.group, b.first_channel, b.channel_count),
              std::make_tuple(std::string("telnet"), std::string("127.0.0.1"), uint16_t{2324}, int16_t{2},
                              int16_t{4}, int16_t{4}));
    // The SSH way in, on group 1's prices.
    EXPECT_EQ(std::tie(c.kind, c.address, c.port, c.group, c.first_channel, c.channel_count, c.legacy_algorithms),
              std::make_tuple(std::string("ssh"), std::string("127.0.0.1"), uint16_t{2222}, int16_t{1},
                              int16_t{8}, int16_t{4}, false));
    // The browser terminal, on group 2's prices.
    const ListenerConfig &web = config.listeners[3];
    EXPECT_EQ(std::tie(web.kind, web.address, web.port, web.group, web.first_channel, web.channel_count),
              std::make_tuple(std::string("web"), std::string("127.0.0.1"), uint16_t{8080}, int16_t{2}, int16_t{12},
                              int16_t{4}));
    EXPECT_TRUE(config.channels.empty());
    EXPECT_EQ(config.clock.mode, ClockMode::wall);
    const HostLimits defaults;
    EXPECT_EQ(config.limits.login_timeout, defaults.login_timeout);
    EXPECT_EQ(config.limits.max_output_queue, defaults.max_output_queue);
}

TEST(ConfigFile, PlainTemplateHasOneListener) {
    HostConfig config = parse(default_config_text(false, {"VELKO"}));
    ASSERT_EQ(config.listeners.size(), 1u);
    EXPECT_EQ(config.listeners[0].port, 2323);
}

TEST(ConfigFile, EveryKey) {
    HostConfig config = parse(R"(
[modules]
names = ["VELKO", "OTHER"]
directory = "plugins"

[[listener]]
address = "::1"
port = 4000
group = 16
channels = 2
first_channel = 10

[[listener]]
group = 0
channels = 1

[[channels]]
first = 0
count = 13
group = 3

[limits]
login_timeout = 30
idle_timeout = 0
max_line_length = 80
max_input_buffer = 1024
max_subnegotiation = 64
max_output_queue = 8192
max_connections_per_address = 2
login_attempts = 5

[clock]
start = "2024-05-11 23:59:00"
speed = 2.5
)");
    EXPECT_EQ(config.modules, (std::vector<std::string>{"VELKO", "OTHER"}));
    // A relative directory is taken from the folder of the configuration file, not from the
    // working directory.
    EXPECT_EQ(config.module_dir, "/srv/bbs/plugins");
    ASSERT_EQ(config.listeners.size(), 2u);
    EXPECT_EQ(config.listeners[0].address, "::1");
    EXPECT_EQ(config.listeners[0].first_channel, 10);
    EXPECT_EQ(config.listeners[1].address, "127.0.0.1");
    EXPECT_EQ(config.listeners[1].port, 2323);
    // The first listener holds channels 10 and 11, so this one starts at 10 + 2 = 12. With its
    // single channel the highest number is 12, and the [[channels]] entry's 13 channels from 0
    // reach just that far.
    EXPECT_EQ(config.listeners[1].first_channel, 12);  // right after the one before
    ASSERT_EQ(config.channels.size(), 1u);
    EXPECT_EQ(config.channels[0].count, 13);
    EXPECT_EQ(config.limits.login_timeout, 30);
    // 0 is in range here, whereas login_timeout starts at 1.
    EXPECT_EQ(config.limits.idle_timeout, 0);
    EXPECT_EQ(config.limits.max_line_length, 80);
    EXPECT_EQ(config.limits.max_input_buffer, 1024);
    EXPECT_EQ(config.limits.max_subnegotiation, 64);
    EXPECT_EQ(config.limits.max_output_queue, 8192);
    EXPECT_EQ(config.limits.max_connections_per_address, 2);
    EXPECT_EQ(config.limits.login_attempts, 5);
    // The text names no mode: giving start is what switches from wall to settable.
    EXPECT_EQ(config.clock.mode, ClockMode::settable);
    EXPECT_EQ(config.clock.start, "2024-05-11 23:59:00");
    EXPECT_EQ(config.clock.speed, 2.5);
}

TEST(ConfigFile, WebListenerKeys) {
    const HostConfig config = parse("[[listener]]\nkind = \"web\"\ngroup = 2\nchannels = 4\n"
                                    "tls_certificate = \"tls/cert.pem\"\ntls_key = \"/etc/bbs/key.pem\"\n"
                                    "host_name = \"bbs.example\"\n");
    ASSERT_EQ(config.listeners.size(), 1u);
    const ListenerConfig &web = config.listeners[0];
    EXPECT_EQ(web.kind, "web");
    EXPECT_EQ(web.tls_certificate, "/srv/bbs/tls/cert.pem");  // relative: in the data folder
    EXPECT_EQ(web.tls_key, "/etc/bbs/key.pem");
    EXPECT_EQ(web.host_name, "bbs.example");
}

TEST(ConfigFile, EmptyFileGivesDefaults) {
    HostConfig config = parse("");
    EXPECT_TRUE(config.modules.empty());
    // A file without listeners passes the parser; their absence raises no fault here.
    EXPECT_TRUE(config.listeners.empty());
    EXPECT_EQ(config.module_dir, kModules);
    EXPECT_EQ(config.clock.mode, ClockMode::wall);
}

TEST(ConfigFile, Faults) {
    const test::ConfigFault cases[] = {
        {"[limits\n", "/srv/bbs/bbshost.toml:1:"},
        {"colour = 1\n", "/srv/bbs/bbshost.toml:1: colour: unknown key"},
        {"[limits]\nidle = 5\n", "bbshost.toml:2: [limits] idle: unknown key"},
        {"[limits]\nidle_timeout = -1\n",
         "bbshost.toml:2: [limits] idle_timeout: expected an integer from 0 to 604800, found -1"},
        {"[limits]\nlogin_timeout = \"soon\"\n",
         "[limits] login_timeout: expected an integer from 1 to 86400, found a string"},
        {"[[listener]]\nchannels = 4\n", "bbshost.toml:1: [[listener]] 1: group: missing"},
        {"[[listener]]\ngroup = 1\n", "[[listener]] 1: channels: missing"},
        {"[[listener]]\ngroup = 1\nchannels = 4\n[[listener]]\ngroup = 2\nchannels = 4\nport = 70000\n",
         "bbshost.toml:7: [[listener]] 2: port: expected an integer from 1 to 65535, found 70000"},
        {"[[listener]]\ngroup = 40000\nchannels = 4\n", "group: expected an integer from 0 to 16, found 40000"},
        {"[[listener]]\ngroup = 1\nchannels = 0\n", "channels: expected an integer from 1 to 32767, found 0"},
        {"[[listener]]\ngroup = 1\nchannels = 4\naddress = \"\"\n", "address: expected an IP address"},
        {"[[listener]]\ngroup = 1\nchannels = 4\nspeed = 1\n", "[[listener]] 1: speed: unknown key"},
        {"[[listener]]\ngroup = 1\nchannels = 4\nkind = \"rlogin\"\n",
         "[[listener]] 1: kind: expected \"telnet\", \"ssh\" or \"web\", found \"rlogin\""},
        {"[[listener]]\ngroup = 1\nchannels = 4\nkind = 22\n", "kind: expected a string, found 22"},
        {"[[listener]]\ngroup = 1\nchannels = 4\nkind = \"ssh\"\nlegacy_algorithms = 1\n",
         "legacy_algorithms: expected true or false, found 1"},
        {"[[listener]]\ngroup = 1\nchannels = 4\nlegacy_algorithms = true\n",
         "legacy_algorithms: only an ssh listener has algorithms to choose"},
        {"listener = 5\n", "listener: expected tables [[listener]], found 5"},
        {"[[listener]]\ngroup = 1\nchannels = 4\nkind = \"ssl\"\n",
         "[[listener]] 1: kind: expected \"telnet\", \"ssh\" or \"web\", found \"ssl\""},
        {"[[listener]]\ngroup = 1\nchannels = 4\ntls_key = \"k.pem\"\n",
         "[[listener]] 1: tls_key: only a web listener takes tls_key"},
        {"[[listener]]\nkind = \"web\"\ngroup = 1\nchannels = 4\ntls_key = \"k.pem\"\n",
         "bbshost.toml:5: [[listener]] 1: tls_key: tls_certificate and tls_key go together"},
        {"[modules]\nnames = \"VELKO\"\n", "[modules] names: expected an array of strings, found a string"},
        {"[modules]\nnames = [\"\"]\n", "[modules] names: expected an array of module names"},
        {"[modules]\nnames = [1]\n", "[modules] names: expected an array of module names"},
        {"modules = 1\n", "modules: expected a table [modules], found 1"},
        {"[clock]\nstart = \"2024-02-30 10:00:00\"\n",
         "[clock] start: expected a moment \"YYYY-MM-DD HH:MM:SS\", found \"2024-02-30 10:00:00\""},
        {"[clock]\nstart = 2024-05-06T10:00:00\n", "[clock] start: expected a string, found a date-time"},
        {"[clock]\nstart = \"2024-05-06 10:00:00\"\nspeed = 0.5\n",
         "[clock] speed: expected a number of at least 1"},
        {"[clock]\nspeed = 10\n", "[clock] speed: needs start"},
        {"[[channels]]\nfirst = 0\ncount = 4\n", "[[channels]] 1: group: missing"},
    };
    test::expect_config_faults(cases);
}

// The one [limits] key that is true or false: on unless switched off, and
// written (commented) into the template with its default.
TEST(ConfigFile, OneLogonPerUser) {
    EXPECT_TRUE(parse("").limits.one_logon_per_user);
    EXPECT_TRUE(parse("[limits]\none_logon_per_user = true\n").limits.one_logon_per_user);
    EXPECT_FALSE(parse("[limits]\none_logon_per_user = false\n").limits.one_logon_per_user);
    // The leading # keeps the key inactive in the template, so the parser's own default applies;
    // the text has to show that same value, true.
    EXPECT_NE(default_config_text(false, {"VELKO"}).find("# one_logon_per_user = true   #"), std::string::npos);
    // Nothing is converted to true or false: the number 1 and a string are both refused.
    for (const char *text : {"[limits]\none_logon_per_user = 1\n", "[limits]\none_logon_per_user = \"yes\"\n"}) {
        try {
            parse(text);
            ADD_FAILURE() << "accepted:\n" << text;
        } catch (const ConfigError &error) {
            EXPECT_NE(std::string(error.what()).find("bbshost.toml:2: [limits] one_logon_per_user: expected true or false"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST(ConfigFile, MissingFileSaysHowToCreateIt) {
    const TempFolder temp("config");
    const std::filesystem::path &folder = temp.path();
    try {
        read_host_config(folder, kModules);
        ADD_FAILURE() << "read a missing file";
    } catch (const ConfigError &error) {
        std::string message = error.what();
        EXPECT_NE(message.find((folder / "bbshost.toml").string()), std::string::npos) << message;
        EXPECT_NE(message.find("bbshost init"), std::string::npos) << message;
    }
    std::ofstream(folder / "bbshost.toml") << default_config_text(true, {"VELKO"});
    HostConfig config = read_host_config(folder, kModules);
    EXPECT_EQ(config.data_folder, folder);
    EXPECT_EQ(config.listeners.size(), 4u);
}

}  // namespace
}  // namespace bbshost
