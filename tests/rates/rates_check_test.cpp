// rates_check_test.cpp - `bbshost rates check DIR` and the warnings of
// `bbshost run` at start-up: each check of the VELKO module finding its
// case, and nothing found on a clean folder (the demo folder among them).
#include <gtest/gtest.h>

#include <fstream>

#include "rates_folder.h"

namespace rates_test {
namespace {

// One row of the table: what goes into a fresh folder and the exact lines the check must print for
// it, in that order. An empty rates, maps or surcharges list adds nothing to the folder.
struct CheckCase {
    const char *name;
    // Each entry becomes a listener of four channels, in this order, so with {1, 2, 3} group 2 has
    // channels 4 to 7, as its finding says.
    std::vector<int> groups;
    std::vector<RateEntry> rates;
    std::vector<ClassMapEntry> maps;
    std::vector<ClassSurcharge> surcharges;
    // Without the closing count line, which the test adds itself; empty means the check must print
    // "no findings".
    std::vector<std::string> findings;
};

// Puts MORE first and then one Monday 08:00 schedule for each of GROUPS, so the extra entries are
// stored ahead of the covering ones. A single schedule in the week is enough for a group to count
// as covered.
std::vector<RateEntry> covered(std::vector<int> groups, std::vector<RateEntry> more = {}) {
    for (int group : groups) more.push_back(rate(group, 1, "08:00", 4));
    return more;
}

// The last argument of surcharge() is a bit mask of barred groups, bit 0 for group 1: 0x0002 bars
// group 2, 0x0003 groups 1 and 2, 0x0004 group 3. In the last case POSTPAID is barred on group 1
// by its own mask and on group 2 because the map turns it into GUEST, which is barred there; GUEST
// itself may still use group 1, so only POSTPAID is reported. Where entries compete the first
// stored wins, so their order within a case matters.
const CheckCase kCases[] = {
    {"clean", {1, 2}, covered({1, 2}), {class_map(2, "NORMAL", "GUEST")}, {surcharge("GUEST", 3, 0x0002)}, {}},
    {"uncovered group",
     {1, 2, 3},
     covered({1, 3}),
     {},
     {},
     {"VELKO: channel group 2 is served by 4 channels (4 to 7) but no rate schedule covers it: its callers are "
      "charged rate 0"}},
    {"two schedules at one minute",
     {1},
     covered({1}, {rate(1, 3, "12:00", 7), rate(1, 3, "12:00", 9), rate(1, 5, "18:00", 2), rate(1, 5, "18:00", 2)}),
     {},
     {},
     {"VELKO: channel group 1, Wed 12:00: 2 schedules change the rate at the same minute (7, 9, in the order "
      "stored): only rate 7 counts, at that minute and at a start-up after it",
      "VELKO: channel group 1, Fri 18:00: 2 schedules set rate 2 at the same minute"}},
    {"class maps naming missing classes",
     {1},
     covered({1}),
     {class_map(1, "NORMAL", "NOSUCH"), class_map(1, "GHOST", "GUEST")},
     {},
     {"VELKO: class map of channel group 1: GHOST -> GUEST: class GHOST does not exist, so the entry never applies",
      "VELKO: class map of channel group 1: NORMAL -> NOSUCH: class NOSUCH does not exist, so callers of NORMAL "
      "keep their class there"}},
    {"a class twice on the class form",
     {1},
     covered({1}),
     {},
     {surcharge("GUEST", 2, 0x0004), surcharge("GUEST", 5, 0)},
     {"VELKO: class GUEST is on the class form 2 times (surcharges 2, 5): only the first counts (surcharge 2, "
      "barred on groups 3)"}},
    {"an original class twice on one group's map",
     {1, 2},
     covered({1, 2}),
     {class_map(2, "NORMAL", "GUEST"), class_map(2, "NORMAL", "SYSOP"), class_map(1, "NORMAL", "GUEST")},
     {},
     {"VELKO: class map of channel group 2 moves NORMAL 2 times (to GUEST, SYSOP): only the first stored counts "
      "(GUEST)"}},
    {"a class barred on every served group",
     {1, 2},
     covered({1, 2}),
     {},
     {surcharge("GUEST", 0, 0x0003), surcharge("POSTPAID", 0, 0x0001)},
     {"VELKO: class GUEST is barred on every channel group the host serves (1, 2): its callers cannot log on"}},
    {"barred through the class map",
     {1, 2},
     covered({1, 2}),
     {class_map(2, "POSTPAID", "GUEST")},
     {surcharge("GUEST", 0, 0x0002), surcharge("POSTPAID", 0, 0x0001)},
     {"VELKO: class POSTPAID is barred on every channel group the host serves (1, 2): its callers cannot log on"}},
};

// Text after the last newline is dropped: "a\nb" gives only "a". The command's output must
// therefore end its last line with a newline for that line to be compared.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(RatesCheck, EachCheckFindsItsCase) {
    for (const CheckCase &c : kCases) {
        RatesFolder folder(c.groups);
        // The file of an empty list is left as `init` left it.
        if (!c.rates.empty()) folder.add(c.rates);
        if (!c.maps.empty()) folder.add(c.maps);
        if (!c.surcharges.empty()) folder.add(c.surcharges);
        const CommandResult result = folder.run({"rates", "check", folder.dir()});
        // Findings do not change the exit status, so 0 is expected in every case. A failure here
        // ends the whole loop, while a wrong list of lines below lets the remaining cases run.
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        std::vector<std::string> expected = c.findings;
        if (expected.empty())
            expected.push_back("no findings");
        else
            expected.push_back(std::to_string(c.findings.size()) + (c.findings.size() == 1 ? " finding" : " findings"));
        // The whole output is compared, so a surplus finding, a missing one or another order fails
        // the case.
        EXPECT_EQ(lines_of(result.out), expected) << c.name;
    }
}

TEST(RatesCheck, DemoFolderIsClean) {
    bbshost::test::CliFixture cli;
    ASSERT_EQ(cli.run({"init", "--demo", cli.data().string()}).status, 0);
    // The demo configuration with the build's plug-in folder.
    const std::filesystem::path config = cli.data() / "bbshost.toml";
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Closed before the same path is opened again for writing, which empties it.
    in.close();
    const std::string names = "names = [\"VELKO\"]\n";
    // Must be fatal: without a match the position below would be npos + 18, which wraps round to
    // 17, and the directory line would land in the middle of other text.
    ASSERT_NE(text.find(names), std::string::npos) << text;
    // Placed directly after the names line so that it belongs to the same TOML table.
    text.insert(text.find(names) + names.size(),
                "directory = \"" + (std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "modules").string() + "\"\n");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the command reads it.
    std::ofstream(config) << text;
    const CommandResult result = cli.run({"rates", "check", cli.data().string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "no findings\n");
}

TEST(RatesCheck, CheckTakesNoOptionsAndOneFolder) {
    RatesFolder folder;
    const CommandResult with_option = folder.run({"rates", "check", folder.dir(), "--group", "1"});
    // Status 2 marks a call that was refused, apart from the 0 of a check that ran.
    EXPECT_EQ(with_option.status, 2);
    const CommandResult two_words = folder.run({"rates", "look", folder.dir()});
    EXPECT_EQ(two_words.status, 2);
    EXPECT_NE(two_words.err.find("expected DIR or check DIR"), std::string::npos) << two_words.err;
}

// ---- `bbshost run` as the program --------------------------------------

// The console log of `bbshost run DIR` until it serves.
std::string console_log_of_run(RatesFolder &folder) {
    // The constructor returns once the host serves or its waiting time is over, so serving() has
    // to be asked here. stop() waits for the program to end before it reads the log, which makes
    // the returned text complete.
    RunningHost host(folder);
    EXPECT_TRUE(host.serving());
    return host.stop();
}

TEST(RunStartUp, FindingsAreWarningsOnTheConsoleLog) {
    // The host really listens here, so it gets ports found free instead of the defaults from 2323
    // up.
    RatesFolder folder({1, 2}, free_ports(2));
    folder.add(covered({1}, {rate(1, 3, "12:00", 7), rate(1, 3, "12:00", 9)}));
    const std::string log = console_log_of_run(folder);
    EXPECT_NE(log.find("warning: VELKO: channel group 2 is served by 4 channels (4 to 7) but no rate schedule "
                       "covers it"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("warning: VELKO: channel group 1, Wed 12:00: 2 schedules change the rate"), std::string::npos)
        << log;
}

TEST(RunStartUp, CleanFolderWarnsOfNothing) {
    RatesFolder folder({1}, free_ports(1));
    folder.add(covered({1}));
    const std::string log = console_log_of_run(folder);
    EXPECT_EQ(log.find("warning:"), std::string::npos) << log;
}

}  // namespace
}  // namespace rates_test
