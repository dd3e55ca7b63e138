// clock_config_test.cpp - the [clock] zone and the [[holiday]] entries of
// bbshost.toml, and the text edits of the holiday commands: what they read,
// the messages of faulty entries, and that an edit keeps the rest of the
// file as the sysop wrote it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bbshost/config/config_file.h"
#include "config_faults.h"
#include "bbshost/config/holiday_edit.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost {
namespace {

// Feeds TOML texts to the parser and to the holiday edits and compares what comes out: whole
// strings for the edits, parts of the message for faults. Nearly everything works on text in
// memory; this path goes into messages and need not exist, and only the replace_file test writes
// to disk. The edit tests share one sample file built from pieces, so the expected result of a
// deletion is the same pieces without one.
const std::filesystem::path kFile = "/srv/bbs/bbshost.toml";

HostConfig parse(std::string_view text) { return parse_host_config(text, kFile, "/opt/modules"); }

TEST(ClockConfig, ZoneAndHolidays) {
    const HostConfig config = parse(R"(
[clock]
zone = "Europe/Berlin"

[[holiday]]
date = "2026-12-25"
as = "SUN"

[[holiday]]
date = 2027-01-01   # a TOML date works as well
as = "sat"
)");
    EXPECT_EQ(config.clock.zone, "Europe/Berlin");
    // A zone alone leaves the clock in wall mode.
    EXPECT_EQ(config.clock.mode, ClockMode::wall);
    // Both ways of writing the date end up as the same text form, and weekday names in either case
    // as numbers, 0 for Sunday to 6 for Saturday.
    EXPECT_EQ(config.holidays, (std::vector<Holiday>{{"2026-12-25", 0}, {"2027-01-01", 6}}));
    EXPECT_EQ(parse("").clock.zone, "") << "the machine's zone unless given";
    EXPECT_TRUE(parse(default_config_text(true, {"VELKO"})).holidays.empty());
}

TEST(ClockConfig, Faults) {
    const test::ConfigFault cases[] = {
        {"[clock]\nzone = \"Mars/Olympus\"\n", "bbshost.toml:2: [clock] zone: unknown time zone \"Mars/Olympus\""},
        {"[clock]\nzone = 1\n", "[clock] zone: expected a string, found 1"},
        {"[[holiday]]\nas = \"SUN\"\n", "[[holiday]] 1: date: missing"},
        {"[[holiday]]\ndate = \"2026-12-25\"\n", "[[holiday]] 1: as: missing"},
        {"[[holiday]]\ndate = \"2026-02-30\"\nas = \"SUN\"\n",
         "bbshost.toml:2: [[holiday]] 1: date: expected a date \"YYYY-MM-DD\", found \"2026-02-30\""},
        {"[[holiday]]\ndate = 25\nas = \"SUN\"\n", "date: expected a date \"YYYY-MM-DD\", found 25"},
        {"[[holiday]]\ndate = \"2026-12-25\"\nas = \"SUNDAY\"\n", "as: expected a weekday \"SUN\""},
        {"[[holiday]]\ndate = \"2026-12-25\"\nas = 0\n", "as: expected a weekday \"SUN\", \"MON\""},
        {"[[holiday]]\ndate = \"2026-12-25\"\nas = \"SUN\"\nname = \"x\"\n", "[[holiday]] 1: name: unknown key"},
        {"[[holiday]]\ndate = \"2026-12-25\"\nas = \"SUN\"\n[[holiday]]\ndate = \"2026-12-25\"\nas = \"SAT\"\n",
         "bbshost.toml:5: [[holiday]] 2: date: 2026-12-25 is a holiday already"},
        {"holiday = 1\n", "holiday: expected tables [[holiday]]"},
    };
    test::expect_config_faults(cases);
}

// A sysop's file in its pieces: a deletion leaves the others as they were.
const std::string kHead = "# my board\n[modules]\nnames = [\"VELKO\"]   # the time charging\n\n";
// The blank line at the end belongs to this piece because a deletion takes it along.
const std::string kChristmas = "[[holiday]]\ndate = \"2026-12-25\"\nas = \"SUN\"   # Christmas\n\n";
const std::string kBoxingDayComment = "# Boxing Day, also Sunday rates\n";
const std::string kBoxingDay = "[[holiday]]\ndate = \"2026-12-26\"\nas = \"SUN\"\n\n";
// With a table at the end of the file, an appended entry has to open its own header or its keys
// would land in here.
const std::string kLimits = "[limits]\nidle_timeout = 600\n";
// Joined at start-up from the strings above. Within one source file they are initialised in order
// of definition, so this has to stay below them.
const std::string kSysopsFile = kHead + kChristmas + kBoxingDayComment + kBoxingDay + kLimits;

TEST(HolidayEdit, AddingAppendsAnEntryAndKeepsTheFile) {
    const std::string edited = text_with_holiday(kSysopsFile, kFile, {"2027-01-01", 0});
    EXPECT_EQ(edited, kSysopsFile + "\n[[holiday]]\ndate = \"2027-01-01\"\nas = \"SUN\"\n");
    EXPECT_EQ(parse(edited).holidays.size(), 3u);
    EXPECT_EQ(parse(edited).limits.idle_timeout, 600) << "the entry does not fall into [limits]";
    try {
        // Saturday differs from the Sunday on file; the date alone makes it a duplicate, and the
        // message gives the weekday already there.
        text_with_holiday(kSysopsFile, kFile, {"2026-12-25", 6});
        ADD_FAILURE() << "a date twice";
    } catch (const ConfigError &e) {
        EXPECT_NE(std::string(e.what()).find("2026-12-25 is a holiday already (as SUN)"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(text_with_holiday("", kFile, {"2027-01-01", 1}), "[[holiday]]\ndate = \"2027-01-01\"\nas = \"MON\"\n");
}

TEST(HolidayEdit, DeletingRemovesOnlyItsEntry) {
    // The entry goes with the blank line after it; a comment before it stays.
    const struct {
        const char *date;
        std::string left;
    } deletions[] = {
        {"2026-12-25", kHead + kBoxingDayComment + kBoxingDay + kLimits},
        {"2026-12-26", kHead + kChristmas + kBoxingDayComment + kLimits},
    };
    for (const auto &d : deletions) EXPECT_EQ(text_without_holiday(kSysopsFile, kFile, d.date), d.left) << d.date;
    // The second has the day and month of an entry but another year, so the whole date has to
    // match.
    for (const char *date : {"2026-12-24", "2027-12-25"}) {
        try {
            text_without_holiday(kSysopsFile, kFile, date);
            ADD_FAILURE() << date;
        } catch (const ConfigError &e) {
            EXPECT_NE(std::string(e.what()).find(std::string(date) + " is not a holiday"), std::string::npos);
        }
    }
}

TEST(HolidayEdit, AFileItCannotEditSafelyIsLeftAlone) {
    // Inline tables: no [[holiday]] line to add to or take away.
    const char *inline_holidays = "holiday = [{date = \"2026-12-25\", as = \"SUN\"}]\n";
    EXPECT_THROW(text_with_holiday(inline_holidays, kFile, {"2027-01-01", 0}), ConfigError);
    EXPECT_THROW(text_without_holiday(inline_holidays, kFile, "2026-12-25"), ConfigError);
    EXPECT_THROW(text_with_holiday("[limits\n", kFile, {"2027-01-01", 0}), ConfigError);
}

TEST(HolidayEdit, ReplacingAFileIsAllAtOnce) {
    const TempFolder folder("holiday-edit");
    const std::filesystem::path file = folder / "bbshost.toml";
    // The temporary stream closes at the end of this statement, so the old text is on file before
    // it is replaced.
    std::ofstream(file) << "old\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    replace_file(file, "new\n");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "new\n");
    // The replacement keeps the owner-only mode set above instead of taking the default of a new
    // file. The mask leaves out the set-id and sticky bits.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
    EXPECT_THROW(replace_file(folder / "no" / "such.toml", "x"), ConfigError);
}

}  // namespace
}  // namespace bbshost
