// run_options_test.cpp - how `bbshost run` combines bbshost.toml with --clock
// and --speed, and the errors it gives for bad values.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/run_command.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;

// Checks how the settings for a run are put together from bbshost.toml and the command line. Good
// values go to run_configuration(), which returns a HostConfig without starting a host; bad ones
// mostly go through the whole `run` command, so that the exit status and the printed message are
// checked too. Each test first has init write a fresh bbshost.toml, and several then append text
// to it, which depends on [clock] being the last section there.
TEST(RunOptions, ClockAndSpeed) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", f.data().string()}).status, 0);
    struct Case {
        std::optional<std::string> clock;
        std::optional<double> speed;
        ClockMode mode;
        std::string start;
        double expected_speed;
    };
    // No start moment means the wall clock at speed 1. A start moment makes the clock settable,
    // and its speed stays 1 unless one is given.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ClockMode::wall, "", 1.0},
        {"2024-05-11 23:59:00", std::nullopt, ClockMode::settable, "2024-05-11 23:59:00", 1.0},
        {"2024-05-11 23:59:00", 60.0, ClockMode::settable, "2024-05-11 23:59:00", 60.0},
    };
    for (const Case &c : cases) {
        HostConfig config = run_configuration(f.data(), {c.clock, c.speed, false});
        EXPECT_EQ(config.clock.mode, c.mode);
        EXPECT_EQ(config.clock.start, c.start);
        EXPECT_EQ(config.clock.speed, c.expected_speed);
        EXPECT_EQ(config.data_folder, f.data());
    }
}

TEST(RunOptions, SpeedAloneNeedsAStartMoment) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", f.data().string()}).status, 0);
    // The file init wrote sets no start moment, so a speed alone has nothing to count from.
    EXPECT_THROW(run_configuration(f.data(), {std::nullopt, 10.0, false}), CliError);
    // [clock] is the last section of the file init writes.
    std::ofstream(f.data() / "bbshost.toml", std::ios::app) << "start = \"2024-05-06 08:00:00\"\n";
    // The same options now pass: the start comes from the file and the speed from the command
    // line.
    HostConfig config = run_configuration(f.data(), {std::nullopt, 10.0, false});
    EXPECT_EQ(config.clock.mode, ClockMode::settable);
    EXPECT_EQ(config.clock.start, "2024-05-06 08:00:00");
    EXPECT_EQ(config.clock.speed, 10.0);
}

TEST(RunOptions, BadValuesAreNamed) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", f.data().string()}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // Only values that are refused belong here, since `run` with good ones would go on to start
    // the host. 2024-13-01 has the right shape but no such month, and 0.5 is below the lowest
    // speed of 1.
    const Case cases[] = {
        {{"--clock", "2024-13-01 00:00:00"}, "--clock \"2024-13-01 00:00:00\": expected a moment"},
        {{"--clock", "2024-05-06 08:00:00", "--speed", "0.5"}, "--speed 0.5: expected a number of at least 1"},
        {{"--speed", "5"}, "--speed needs a start moment"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"run", f.data().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::CommandResult r = f.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A bare key belongs to the table above it in TOML, which is why the error names [clock].
    std::ofstream(f.data() / "bbshost.toml", std::ios::app) << "colour = 1\n";  // [clock] is last
    test::CommandResult r = f.run({"run", f.data().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bbshost.toml:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[clock] colour: unknown key"), std::string::npos) << r.err;
}

// [charging] reaches the host's configuration; a bad list of low-credit marks
// stops `bbshost run` with the file, the line of the entry at fault and why.
TEST(RunOptions, LowCreditMarksComeFromTheFile) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", f.data().string()}).status, 0);
    // These marks are the defaults. The cases below append a [charging] table of their own, which
    // TOML would refuse as a duplicate if init had written one.
    EXPECT_EQ(run_configuration(f.data(), {}).charging.warn_minutes, (std::vector<int>{10, 5, 1}));
    const std::filesystem::path file = f.data() / "bbshost.toml";
    std::string written;
    {
        std::ifstream in(file);
        written.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto lines = std::count(written.begin(), written.end(), '\n');
    const struct {
        const char *section;
        const char *message;  // empty: accepted
        long line;            // of the message, after the lines init wrote
    } cases[] = {
        {"[charging]\nwarn_minutes = [15, 3]\n", "", 0},
        {"[charging]\nwarn_minutes = []\n", "", 0},
        {"[charging]\nwarn_minutes = [10, 5,\n                1, 5]\n",
         "[charging] warn_minutes: 5 minutes is given twice; each mark once", 3},
        {"[charging]\nwarn_minutes = [0]\n",
         "[charging] warn_minutes: expected whole minutes from 1 to 1440, found 0", 2},
    };
    for (const auto &c : cases) {
        // The file is rewritten from the saved text for each case, so sections don't pile up.
        std::ofstream(file, std::ios::trunc) << written << c.section;
        // Accepted lists, the empty one included, are checked without `run`, which would start the
        // host.
        if (!*c.message) {
            EXPECT_NO_THROW(run_configuration(f.data(), {})) << c.section;
            continue;
        }
        test::CommandResult r = f.run({"run", f.data().string()});
        EXPECT_EQ(r.status, 1);
        const std::string where = fmt::format("{}:{}: ", file.string(), lines + c.line);
        EXPECT_NE(r.err.find(where + c.message), std::string::npos) << where << "\n" << r.err;
    }
    std::ofstream(file, std::ios::trunc) << written << "[charging]\nwarn_minutes = [15, 3]\n";
    // The list replaces the defaults and is not merged with them.
    EXPECT_EQ(run_configuration(f.data(), {}).charging.warn_minutes, (std::vector<int>{15, 3}));
}

}  // namespace
}  // namespace bbshost
