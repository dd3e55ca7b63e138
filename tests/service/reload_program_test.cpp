// reload_program_test.cpp - SIGHUP to the bbshost program (started with
// every signal at its default action): it re-reads bbshost.toml, takes what
// can change at once, says in one line what changed and what only a restart
// changes, and keeps running; a file it cannot use changes nothing and the
// line says why. SIGTERM then stops it cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <fstream>
#include <regex>

#include "../crash/crash_harness.h"
#include "host_program.h"

namespace bbshost::test {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(VELKO_BINARY_DIR) / "bin" / "bbshost";
const fs::path kModules = fs::path(VELKO_BINARY_DIR) / "bin" / "modules";

std::string file_text(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const fs::path &file, const std::string &text) {
    const fs::path next = file.string() + ".new";
    std::ofstream(next, std::ios::binary | std::ios::trunc) << text;
    fs::rename(next, file);
}

// The lines of the log from byte FROM on that hold PART.
std::vector<std::string> lines_with(const std::string &log, size_t from, const std::string &part) {
    std::vector<std::string> found;
    std::istringstream in(log.substr(std::min(from, log.size())));
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// Waits until CLIENT has received PART or is closed.
bool wait_for(TelnetClient &client, const std::string &part) {
    const int64_t deadline = crash::now_ms() + 10000;
    while (crash::now_ms() < deadline) {
        client.poll();
        if (client.contains(part) || client.closed()) return client.contains(part);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ServiceReload, SighupReReadsTheFileAndAFileThatCannotBeUsedChangesNothing) {
    crash::Demo demo = crash::make_demo(kModules);
    const fs::path file = demo.data / "bbshost.toml";
    HostProgram host(kProgram, {"run", demo.data.string(), "--clock", "2026-12-21 08:00:00"}, demo.root / "host.log");

    // One connection an address from now on, a holiday, and a listener moved.
    std::string text = file_text(file);
    text = std::regex_replace(text, std::regex("max_connections_per_address = 16"), "max_connections_per_address = 1");
    text = std::regex_replace(text, std::regex(fmt::format("port = {}\n", demo.port2)),
                              fmt::format("port = {}\n", demo.port2 == 65535 ? 1024 : demo.port2 + 1));
    text += "\n[[holiday]]\ndate = \"2026-12-21\"\nas = \"SUN\"\n";
    write_file(file, text);
    auto first = std::make_unique<TelnetClient>(demo.port1);
    ASSERT_TRUE(wait_for(*first, "User id: "));

    size_t from = host.log().size();
    host.signal(SIGHUP);
    ASSERT_TRUE(host.wait_for_log("bbshost.toml re-read", from, 10000)) << host.log();
    const std::vector<std::string> reread = lines_with(host.log(), from, "bbshost.toml");
    ASSERT_EQ(reread.size(), 1u) << host.log();
    EXPECT_NE(reread[0].find(" bbshost.toml re-read: in effect now: [limits] max_connections_per_address, "
                             "[[holiday]]; only a restart changes (the running values stay): [[listener]]"),
              std::string::npos)
        << reread[0];
    // A second call from the address is refused; the listener that moved in
    // the file still serves where it was.
    auto second = std::make_unique<TelnetClient>(demo.port1);
    EXPECT_TRUE(wait_for(*second, "Too many connections from your address (at most 1).")) << second->text();
    first->hang_up();
    second.reset();
    // (Once the host has seen the first call go.)
    bool served = false;
    for (const int64_t deadline = crash::now_ms() + 10000; !served && crash::now_ms() < deadline;) {
        TelnetClient moved(demo.port2);
        served = wait_for(moved, "User id: ");
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served) << "nothing served on port " << demo.port2;

    // Each file it cannot use: the running configuration stays, the line says why.
    const struct {
        const char *what;
        std::string text;
        const char *why;
    } unusable[] = {
        {"a syntax error", text + "\n[limits\n", "bbshost.toml:"},
        {"a value out of range", std::regex_replace(text, std::regex("idle_timeout = 0"), "idle_timeout = -5"),
         "idle_timeout"},
        {"an unknown key", text + "\n[clock]\nspeeed = 2\n", "speeed"},
    };
    for (const auto &c : unusable) {
        SCOPED_TRACE(c.what);
        write_file(file, c.text);
        from = host.log().size();
        host.signal(SIGHUP);
        ASSERT_TRUE(host.wait_for_log("bbshost.toml not re-read", from, 10000)) << host.log();
        const std::vector<std::string> lines = lines_with(host.log(), from, "bbshost.toml");
        ASSERT_EQ(lines.size(), 1u) << host.log();
        EXPECT_NE(lines[0].find("bbshost.toml not re-read; the running configuration stays: "), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_TRUE(host.running());
    }
    // The good file again: only the moved listener differs from what runs.
    write_file(file, text);
    from = host.log().size();
    host.signal(SIGHUP);
    ASSERT_TRUE(host.wait_for_log("bbshost.toml re-read", from, 10000)) << host.log();
    EXPECT_EQ(lines_with(host.log(), from, "bbshost.toml").size(), 1u);
    EXPECT_NE(host.log().find("bbshost.toml re-read: nothing to change now; only a restart changes (the running "
                              "values stay): [[listener]]",
                              from),
              std::string::npos)
        << host.log();

    host.signal(SIGTERM);
    const int status = host.wait(20000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status_text(status) << ":\n" << host.log();
    const std::vector<std::string> lines = host.log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("stopped on signal 15"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace bbshost::test
