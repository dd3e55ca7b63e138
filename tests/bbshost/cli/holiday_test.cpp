// holiday_test.cpp - `bbshost holiday add|list|delete` on a data folder made
// by `bbshost init`: the entries land in bbshost.toml, which the host reads,
// and refused changes leave the file byte for byte as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bbshost/config/config_file.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

// Drives holiday add, list and delete and compares up to three views of the result: the printed
// reply, the raw text of bbshost.toml and the holidays read_host_config takes from it. Each
// command works on the file the one before it left, so the order of the steps matters.
class HolidayCommands : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(f.run({"init", dir}).status, 0); }
    // Opens the file anew at each call, so the text is what the last command left on disk.
    std::string config_text() {
        std::ifstream in(f.data() / "bbshost.toml");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    CliFixture f;
    std::string dir = f.data().string();
};

TEST_F(HolidayCommands, AddListDelete) {
    const std::string initial = config_text();
    CommandResult r = f.run({"holiday", "add", dir, "2026-12-25", "sun"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "holiday 2026-12-25 (a FRI) is answered as SUN; a running host takes the change at SIGHUP or "
                     "its next start\n");
    ASSERT_EQ(f.run({"holiday", "add", dir, "2026-12-26", "SUN"}).status, 0);
    EXPECT_EQ(config_text().substr(0, initial.size()), initial) << "the file the sysop had is kept as it was";

    r = f.run({"holiday", "list", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DATE        AS   IS\n2026-12-25  SUN  FRI\n2026-12-26  SUN  SAT\n");
    const HostConfig config = read_host_config(f.data(), {});
    EXPECT_EQ(config.holidays, (std::vector<Holiday>{{"2026-12-25", 0}, {"2026-12-26", 0}}));

    r = f.run({"holiday", "delete", dir, "2026-12-25"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "holiday 2026-12-25 deleted; a running host takes the change at SIGHUP or its next start\n");
    ASSERT_EQ(f.run({"holiday", "delete", dir, "2026-12-26"}).status, 0);
    EXPECT_EQ(f.run({"holiday", "list", dir}).out, "no holidays\n");
    EXPECT_EQ(config_text(), initial + "\n") << "all taken out again";
}

TEST_F(HolidayCommands, RefusedChangesLeaveTheFileAsItWas) {
    // This entry must exist before the table runs: it makes the first row a duplicate.
    ASSERT_EQ(f.run({"holiday", "add", dir, "2026-12-25", "SUN"}).status, 0);
    const std::string before = config_text();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"holiday", "add", dir, "2026-12-25", "SAT"}, 1, "2026-12-25 is a holiday already (as SUN); delete it first"},
        {{"holiday", "add", dir, "2026-02-30", "SUN"}, 1, "date 2026-02-30: expected a date \"YYYY-MM-DD\""},
        {{"holiday", "add", dir, "2026-12-31", "SUNDAY"}, 1, "weekday SUNDAY: expected SUN, MON, TUE"},
        {{"holiday", "delete", dir, "2026-12-24"}, 1, "2026-12-24 is not a holiday"},
        {{"holiday", "delete", dir, "tomorrow"}, 1, "date tomorrow: expected a date"},
        {{"holiday", "add", dir, "2026-12-31"}, 2, "DAY is required"},
        {{"holiday", "list", (f.root() / "nowhere").string()}, 1, "cannot read the configuration file"},
    };
    // The file is compared after each row, so a change is reported at the command that made it.
    // 2026-02-30 has the right form but is no real date, and a missing DAY is a command line
    // error, hence status 2.
    for (const Case &c : cases) {
        CommandResult r = f.run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << " " << c.args.back() << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(config_text(), before);
    }
}

}  // namespace
}  // namespace bbshost
