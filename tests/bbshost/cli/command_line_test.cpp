// command_line_test.cpp - what the command line says of itself and of words
// given in the wrong place: --version, a data folder named after another
// word or by one of its files, a user id nobody has, and a listener whose
// address is taken, named by its line of bbshost.toml.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

struct InitFolder {
    InitFolder() {
        const CommandResult init = cli.run({"init", dir()});
        if (init.status != 0) throw std::runtime_error("bbshost init failed: " + init.err);
    }
    std::string dir() const { return cli.data().string(); }
    CliFixture cli;
};

TEST(CommandLine, VersionNamesTheProgramAndItsLibraries) {
    CliFixture f;
    const CommandResult result = f.run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(^bbshost \d+\.\d+\.\d+ \(SQLite 3\.\d+\.\d+, libsodium)")))
        << result.out;
}

TEST(CommandLine, AFolderGivenInTheWrongPlaceIsNamedWithTheCommandMeant) {
    InitFolder folder;
    const std::string dir = folder.dir();
    const std::string other = (folder.cli.root() / "prices.json").string();
    struct Case {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{"account", "add", "Zed", dir, "--class", "NORMAL"},
         "Zed is not a data folder, but " + dir + " is: did you mean `bbshost account add " + dir +
             " Zed --class NORMAL`?"},
        {{"schedules", "import", other, dir},
         other + " is not a data folder, but " + dir + " is: did you mean `bbshost schedules import " + dir + " " +
             other + "`?"},
        {{"ledger", dir + "/bbshost.toml"},
         dir + "/bbshost.toml is a file of the data folder " + dir + ": did you mean `bbshost ledger " + dir + "`?"},
        {{"rates", "check", dir + "/host.db"},
         dir + "/host.db is a file of the data folder " + dir + ": did you mean `bbshost rates check " + dir + "`?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told);
        const CommandResult result = folder.cli.run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "bbshost: " + c.told + "\n");
    }
    // A folder that is no data folder, with no other word that is one, is
    // left to the command's own message.
    const CommandResult missing = folder.cli.run({"ledger", (folder.cli.root() / "nothing").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("bbshost init"), std::string::npos) << missing.err;
}

TEST(CommandLine, TheLedgerOfAUserIdNobodyHasIsAnError) {
    InitFolder folder;
    const CommandResult nobody = folder.cli.run({"ledger", folder.dir(), "--user", "nobody"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.err.find("--user nobody: no such user"), std::string::npos) << nobody.err;
    // An account with no rows yet is an empty ledger, as before.
    const CommandResult sysop = folder.cli.run({"ledger", folder.dir(), "--user", "SYSOP"});
    EXPECT_EQ(sysop.status, 0) << sysop.err;
    // A deleted account keeps its rows, and they are shown.
    ASSERT_EQ(folder.cli.run({"account", "add", folder.dir(), "Ann", "--class", "NORMAL"}, "secret-1\n").status, 0);
    ASSERT_EQ(folder.cli.run({"account", "credit", folder.dir(), "Ann", "10"}).status, 0);
    ASSERT_EQ(folder.cli.run({"account", "delete", folder.dir(), "Ann"}).status, 0);
    const CommandResult gone = folder.cli.run({"ledger", folder.dir(), "--user", "Ann"});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_NE(gone.out.find("1 row"), std::string::npos) << gone.out;
}

TEST(CommandLine, AListenerWhoseAddressIsTakenIsNamedByItsLine) {
    InitFolder folder;
    // Hold a port, and point the first listener of the folder at it.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length);
    const int port = ntohs(address.sin_port);

    const std::filesystem::path config = folder.cli.data() / "bbshost.toml";
    std::stringstream text;
    text << std::ifstream(config).rdbuf();
    std::string toml = text.str();
    const std::size_t listener = toml.find("[[listener]]");
    ASSERT_NE(listener, std::string::npos) << toml;
    const long line = 1 + std::count(toml.begin(), toml.begin() + std::ptrdiff_t(listener), '\n');
    const std::size_t port_at = toml.find("port = ", listener);
    ASSERT_NE(port_at, std::string::npos);
    toml.replace(port_at, toml.find('\n', port_at) - port_at, "port = " + std::to_string(port));
    // No module: the listeners are all that starts.
    toml = std::regex_replace(toml, std::regex("names = \\[[^\\]]*\\]"), "names = []");
    std::ofstream(config) << toml;

    const CommandResult run = folder.cli.run({"run", folder.dir()});
    ::close(held);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Address already in use ([[listener]] at bbshost.toml line " + std::to_string(line) + ")"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace bbshost
