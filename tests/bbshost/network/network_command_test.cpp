// network_command_test.cpp - `bbshost network init|join|status` and the
// [network] section, on real data folders and a real PostgreSQL server.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/run_command.h"
#include "bbshost/config/config_file.h"
#include "bbshost/network/network_connect.h"
#include "cli_fixture.h"
#include "network_rows.h"
#include "pg_test_database.h"

namespace bbshost {
namespace {

void append_network(const std::filesystem::path &folder, const std::string &database, const std::string &host_id,
                    const std::string &extra = "") {
    std::ofstream out(folder / std::string(CONFIG_FILE_NAME), std::ios::app);
    out << fmt::format("\n[network]\ndatabase = \"{}\"\nhost_id = \"{}\"\n{}", database, host_id, extra);
}

int64_t count(PgConnection &connection, const std::string &sql) { return connection.exec("count", sql).integer(0, 0); }

class NetworkCommand : public ::testing::Test {
protected:
    // A demo host folder, with a credit (a ledger row) and a lock, on the
    // network as HOST_ID.
    std::filesystem::path demo_host(const std::string &name, const std::string &host_id) {
        const std::filesystem::path folder = cli.root() / name;
        EXPECT_EQ(cli.run({"init", "--demo", folder.string()}).status, 0);
        EXPECT_EQ(cli.run({"account", "credit", folder.string(), "Anna", "100"}).status, 0);
        EXPECT_EQ(cli.run({"account", "lock", folder.string(), "Gus", "--reason", "unpaid"}).status, 0);
        append_network(folder, database.conninfo(), host_id);
        return folder;
    }

    test::CliFixture cli;
    testing::PgTestDatabase database;
};

TEST_F(NetworkCommand, InitCreatesTheTablesOnceAndAddsTheHost) {
    const std::filesystem::path north = demo_host("north", "north");
    test::CommandResult first = cli.run({"network", "init", north.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("version 1 (were 0)"), std::string::npos) << first.out;
    test::CommandResult again = cli.run({"network", "init", north.string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("up to date"), std::string::npos) << again.out;
    PgConnection connection = database.connect();
    EXPECT_EQ(count(connection, "SELECT count(*) FROM hosts WHERE host_id = 'north'"), 1);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM accounts"), 0);  // init moves nothing
}

TEST_F(NetworkCommand, JoinMovesAccountsLedgerAndLocksOnceAndStatusShowsTheHosts) {
    const std::filesystem::path north = demo_host("north", "north");
    ASSERT_EQ(cli.run({"network", "init", north.string()}).status, 0);
    test::CommandResult joined = cli.run({"network", "join", north.string()});
    ASSERT_EQ(joined.status, 0) << joined.err;
    EXPECT_NE(joined.out.find("4 accounts"), std::string::npos) << joined.out;
    PgConnection connection = database.connect();
    EXPECT_EQ(count(connection, "SELECT count(*) FROM accounts"), 4);
    EXPECT_EQ(testing::network_balance(connection, "anna"), 5100);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM balances WHERE post_paid AND user_key = 'BERT'"), 1);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM balances WHERE post_paid AND user_key = 'ANNA'"), 0);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM accounts WHERE user_id = 'Gus' AND locked_reason = 'unpaid'"), 1);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM ledger WHERE host_id = 'north' AND seq < 0"), 1);
    EXPECT_GE(count(connection, "SELECT count(*) FROM classes"), 3);
    // Once only.
    test::CommandResult twice = cli.run({"network", "join", north.string()});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("joined the network on"), std::string::npos) << twice.err;
    EXPECT_EQ(count(connection, "SELECT count(*) FROM accounts"), 4);

    test::CommandResult status = cli.run({"network", "status", north.string()});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("north"), std::string::npos);
    EXPECT_NE(status.out.find("(this host)"), std::string::npos) << status.out;
}

TEST_F(NetworkCommand, JoinRefusesClashingUserIdsNamingThemAndMovesNothing) {
    const std::filesystem::path north = demo_host("north", "north");
    const std::filesystem::path south = demo_host("south", "south");
    ASSERT_EQ(cli.run({"network", "init", north.string()}).status, 0);
    ASSERT_EQ(cli.run({"network", "join", north.string()}).status, 0);
    // South's own user added beside the demo's, which clash with north's.
    ASSERT_EQ(cli.run({"account", "add", south.string(), "Zoe", "--class", "NORMAL"}, "pw123456\npw123456\n").status, 0);
    test::CommandResult refused = cli.run({"network", "join", south.string()});
    EXPECT_EQ(refused.status, 1);
    for (const char *id : {"SYSOP", "Anna", "Bert", "Gus"}) EXPECT_NE(refused.err.find(id), std::string::npos) << id << ": " << refused.err;
    EXPECT_EQ(refused.err.find("Zoe"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("nothing was moved"), std::string::npos);
    PgConnection connection = database.connect();
    EXPECT_EQ(count(connection, "SELECT count(*) FROM accounts"), 4);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM ledger WHERE host_id = 'south'"), 0);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM hosts WHERE host_id = 'south' AND joined IS NOT NULL"), 0);
}

TEST_F(NetworkCommand, CommandsWithoutANetworkSectionOrADatabaseSayWhy) {
    const std::filesystem::path plain = cli.root() / "plain";
    ASSERT_EQ(cli.run({"init", plain.string()}).status, 0);
    test::CommandResult none = cli.run({"network", "status", plain.string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no [network] section"), std::string::npos) << none.err;
    append_network(plain, database.conninfo(), "plain");
    test::CommandResult empty = cli.run({"network", "status", plain.string()});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("bbshost network init"), std::string::npos) << empty.err;
}

TEST_F(NetworkCommand, RunRefusesAFolderOnANetworkItCannotServeYet) {
    const std::filesystem::path north = demo_host("north", "north");
    try {
        run_configuration(north, {});
        FAIL() << "run accepted a [network] section";
    } catch (const CliError &error) {
        EXPECT_NE(std::string(error.what()).find("[network]"), std::string::npos) << error.what();
    }
}

// The [network] section: what it refuses, and that a password is never
// taken from (or shown with) the connection string.
TEST(NetworkConfig, SectionIsReadAndCheckedKeyByKey) {
    struct Case {
        const char *text;
        const char *error;  // "" when accepted
    };
    const Case cases[] = {
        {"[network]\ndatabase = \"dbname=bbs\"\nhost_id = \"north-1\"\n", ""},
        {"[network]\ndatabase = \"dbname=bbs\"\n", "host_id: expected 1 to 32 letters"},
        {"[network]\nhost_id = \"n\"\n", "database: missing"},
        {"[network]\ndatabase = \"dbname=bbs\"\nhost_id = \"two words\"\n", "host_id: expected"},
        {"[network]\ndatabase = \"dbname=bbs\"\nhost_id = \"n\"\nport = 5\n", "port: unknown key"},
        {"[network]\ndatabase = \"dbname=bbs\"\nhost_id = \"n\"\nboard = \"\\u001b[2J\"\n", "board: expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.error == 0) {
            HostConfig config = parse_host_config(c.text, "/srv/bbs/bbshost.toml", "/m");
            EXPECT_EQ(config.network.database, "dbname=bbs");
            EXPECT_EQ(config.network.host_id, "north-1");
            EXPECT_TRUE(config.network.enabled());
            continue;
        }
        try {
            parse_host_config(c.text, "/srv/bbs/bbshost.toml", "/m");
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError &error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
    EXPECT_FALSE(parse_host_config("", "/srv/bbs/bbshost.toml", "/m").network.enabled());
    HostConfig relative = parse_host_config("[network]\ndatabase = \"dbname=x\"\nhost_id = \"n\"\npassword_file = \"pw\"\n",
                                            "/srv/bbs/bbshost.toml", "/m");
    EXPECT_EQ(relative.network.password_file, std::filesystem::path("/srv/bbs/pw"));
}

TEST(NetworkConfig, PasswordComesFromItsFileNeverFromTheConnectionString) {
    for (const char *with_password : {"host=/x dbname=bbs password=s3cret", "postgresql://bbs:s3cret@localhost/bbs"}) {
        SCOPED_TRACE(with_password);
        const std::string problem = network_conninfo_problem(with_password);
        EXPECT_NE(problem.find("carries a password"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("s3cret"), std::string::npos) << problem;
    }
    EXPECT_EQ(network_conninfo_problem("host=/x dbname=bbs"), "");
    EXPECT_NE(network_conninfo_problem("host=/x dbname"), "");
    NetworkConfig missing_file{.database = "host=/nonexistent dbname=bbs", .host_id = "n", .board = "",
                               .password_file = "/nonexistent/pw"};
    try {
        connect_network(missing_file, std::chrono::seconds(1));
        ADD_FAILURE() << "connected";
    } catch (const PgError &error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/pw: cannot read the network password file"),
                  std::string::npos)
            << error.what();
    }
}

TEST(NetworkConfig, PasswordFileIsUsedToConnect) {
    testing::PgTestDatabase database;
    PgConnection admin = database.connect();
    // A role that must give its password (the test server trusts only its
    // own role): the file's password logs it in, another is refused.
    admin.exec("make a role", "DROP ROLE IF EXISTS bbs_pw; CREATE ROLE bbs_pw LOGIN PASSWORD 'from-file'");
    bbshost::TempFolder folder("netpw");
    std::ofstream(folder.path() / "pw") << "from-file\n";
    std::string conninfo = database.conninfo();
    conninfo.replace(conninfo.find("user=velko"), 10, "user=bbs_pw");
    NetworkConfig network{.database = conninfo, .host_id = "n", .board = "", .password_file = folder.path() / "pw"};
    PgConnection connection = connect_network(network);
    EXPECT_EQ(connection.exec("who", "SELECT current_user").text(0, 0), "bbs_pw");
    std::ofstream(folder.path() / "wrong") << "not-it\n";
    network.password_file = folder.path() / "wrong";
    try {
        connect_network(network);
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const PgError &error) {
        EXPECT_TRUE(error.connection_lost());
        EXPECT_EQ(std::string(error.what()).find("not-it"), std::string::npos) << error.what();
    }
    std::ofstream(folder.path() / "empty");
    network.password_file = folder.path() / "empty";
    EXPECT_THROW(connect_network(network), PgError);
}

}  // namespace
}  // namespace bbshost
