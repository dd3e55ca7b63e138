// plugin_host_test.cpp - the VELKO plug-in (VELKO.so) loaded by the host as
// `bbshost run` loads it: dlopen, _INIT__VELKO by name, its calls resolved
// against the host's exported services, and its shutdown.
#include <gtest/gtest.h>

#include "bbshost/modules/module_registry.h"
#include "bbshost/runtime/test_host.h"

namespace bbshost {
namespace {

TEST(VelkoPlugin, LoadsStartsServesAndShutsDown) {
    TestHost host({.plugins = {"VELKO"},
                   .module_dir = std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "modules",
                   .trace = true});
    EXPECT_EQ(module_names(), std::vector<std::string>{"VELKO"});
    const std::vector<std::string> trace = host.take_trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "module_title VELKO.MDF");
    host.log_on(0, {.user_id = "SYSOP", .class_name = "SYSOP", .sysop = true, .rate_console = true});
    EXPECT_EQ(host.enter_module(0, "VELKO", "go"), 1);
    EXPECT_FALSE(host.take_output(0).empty());
    host.advance(15);
    host.shutdown();
    EXPECT_EQ(host.take_trace().back(), "close_message_file velko.mcv");
}

}  // namespace
}  // namespace bbshost
