// console_config_test.cpp - [web_console] as bbshost.toml gives it: what is
// read, and what the host refuses to start with.
#include <gtest/gtest.h>

#include "bbshost/config/config_file.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {
namespace {

HostConfig parsed(const std::string &table) {
    return parse_host_config("[[listener]]\nport = 2323\ngroup = 1\nchannels = 2\n" + table,
                             "/data/bbshost.toml", "/modules");
}

TEST(ConsoleConfig, TheTableTurnsTheConsoleOnWithLoopbackDefaults) {
    EXPECT_FALSE(parsed("").web_console.enabled);
    const WebConsoleConfig on = parsed("[web_console]\n").web_console;
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.address, "127.0.0.1");
    EXPECT_EQ(on.port, 8081);
    EXPECT_FALSE(on.tls());
    const WebConsoleConfig set = parsed("[web_console]\nenabled = false\nport = 9000\ntls_certificate = \"c.pem\"\n"
                                        "tls_key = \"/etc/k.pem\"\nsysops = [\"Ops\"]\n")
                                     .web_console;
    EXPECT_FALSE(set.enabled);
    EXPECT_EQ(set.port, 9000);
    EXPECT_EQ(set.tls_certificate, "/data/c.pem");  // relative to the data folder
    EXPECT_EQ(set.tls_key, "/etc/k.pem");
    EXPECT_EQ(set.sysops, std::vector<std::string>{"Ops"});
    for (const char *bad : {"[web_console]\nport = 70000\n", "[web_console]\nenabled = 1\n",
                            "[web_console]\nsysops = \"Ops\"\n", "[web_console]\nsysops = [\"\"]\n",
                            "[web_console]\naddress = \"\"\n", "[web_console]\nfrob = 1\n"})
        EXPECT_THROW(parsed(bad), ConfigError) << bad;
}

TEST(ConsoleConfig, ANonLoopbackAddressNeedsTlsOrAllowPlain) {
    struct Case {
        std::string table;
        bool usable;
    };
    const Case cases[] = {
        {"address = \"127.0.0.1\"", true},
        {"address = \"127.8.9.10\"", true},
        {"address = \"::1\"", true},
        {"address = \"0.0.0.0\"", false},
        {"address = \"192.168.1.5\"", false},
        {"address = \"192.168.1.5\"\nallow_plain = true", true},
        {"address = \"192.168.1.5\"\ntls_certificate = \"c.pem\"\ntls_key = \"k.pem\"", true},
        {"tls_certificate = \"c.pem\"", false},  // a certificate without its key
        {"address = \"0.0.0.0\"\nenabled = false", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        const std::vector<std::string> faults = validate_host_config(parsed("[web_console]\n" + c.table + "\n"));
        EXPECT_EQ(faults.empty(), c.usable) << (faults.empty() ? "" : faults.front());
    }
}

}  // namespace
}  // namespace bbshost
