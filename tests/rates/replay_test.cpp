// replay_test.cpp - `bbshost replay` on a ledger made by charging: two
// post-paid callers, one on each of two channel groups, charged for 30 hours
// of a sped-up host clock across three rate changes. Replayed with the
// folder's own records the charges come out as charged, apart from the ticks
// of a change minute that come before the group's refresh; with a higher
// surcharge each charge costs that much more; the window bounds the charges;
// a refused record is named; and the folder is never written.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bbshost/accounts/account_store.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/program_files.h"
#include "bbshost/config/config_file.h"
#include "bbshost/runtime/host.h"
#include "bbshost/sessions/channels.h"
#include "rates_folder.h"

namespace rates_test {
namespace {

// The tests' arithmetic rests on this moment: `from_ledger` prices from it and the host's clock
// starts at it, so moving it alters the changes passed and the expected counts.
constexpr const char *kStart = "2024-03-06 13:00";  // Wednesday
constexpr int64_t kHours = 30;                      // to Thursday 19:00: changes Wed 18:00, Thu 08:00, Thu 18:00

// The unnamed stream closes when the statement ends, so the text is on disk before a command opens
// the file. A file of the same name is replaced, as happens to same.json, which several tests
// write.
void write_file(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every file under FOLDER with its bytes.
std::map<std::string, std::string> contents(const std::filesystem::path &folder) {
    // Keys are paths relative to FOLDER and values are whole contents, so comparing two such maps
    // shows a file added, removed or changed. Times and empty directories do not count.
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[std::filesystem::relative(entry.path(), folder).string()] = bytes.str();
    }
    return files;
}

// One line of `replay --csv`: charges, charged, would be, difference.
struct Line {
    int64_t charges = 0, charged = 0, would_be = 0, difference = 0;
    // Equality takes in all four numbers, so one `EXPECT_EQ` checks a whole line; the `<<` below
    // lets a failure print them.
    bool operator==(const Line &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Line &l) {
    return out << l.charges << "," << l.charged << "," << l.would_be << "," << l.difference;
}

// "TABLE,NAME" -> its line.
std::map<std::string, Line> csv_lines(const std::string &out) {
    // Keyed by the first two columns. The total line has an empty name, which the split keeps as
    // an empty field, so its key is "total," with the comma.
    std::map<std::string, Line> lines;
    std::istringstream text(out);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "table,name,charges,charged,would_be,difference");
    while (std::getline(text, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
        EXPECT_EQ(fields.size(), 6u) << line;
        // A line of another width is already a failure; skipping it keeps the indexing below
        // within `fields`.
        if (fields.size() != 6) continue;
        lines[fields[0] + "," + fields[1]] = {std::stoll(fields[2]), std::stoll(fields[3]), std::stoll(fields[4]),
                                              std::stoll(fields[5])};
    }
    return lines;
}

// One host run serves all the tests, since 7200 ticks for each caller are too many to repeat. The
// tests therefore share the folder and must only read it; a test that charged or changed records
// there would alter what the others expect.
class Replay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::error_code error;
        // Set before the folder is made, as a temporary directory already chosen would not follow
        // it. The setting stays for the rest of the process.
        if (std::filesystem::is_directory("/dev/shm", error)) setenv("TMPDIR", "/dev/shm", 1);
        folder_ = new RatesFolder({1, 2});
        RatesFolder &folder = *folder_;
        folder.add(week_schedules(1));
        folder.add(week_schedules(2));
        folder.add(std::vector<ClassSurcharge>{surcharge("POSTPAID", 3, 0)});
        ASSERT_EQ(folder.run({"account", "add", folder.dir(), "Paul", "--class", "POSTPAID"}, "pass one\n").status, 0);
        ASSERT_EQ(folder.run({"account", "add", folder.dir(), "Anna", "--class", "POSTPAID"}, "pass two\n").status, 0);
        {
            // The inner block ends the host before the export below and the tests' commands work
            // on its folder.
            bbshost::HostConfig config =
                bbshost::read_host_config(folder.folder(), bbshost::default_module_folder());
            config.clock.mode = bbshost::ClockMode::manual;
            config.clock.start = std::string(kStart) + ":00";
            bbshost::Host host(config);
            ASSERT_FALSE(host.log_on(1, *host.accounts().find("Paul")).turned_away);  // group 1
            // Each group has 4 channels, so channels 1 to 4 are group 1 and channel 5 is the first
            // of group 2.
            ASSERT_FALSE(host.log_on(5, *host.accounts().find("Anna")).turned_away);  // group 2
            // A charge every 15 seconds, the first at 13:00:15 and the last at Thursday 19:00:00:
            // 7200 for each caller.
            host.loop().advance_seconds(kHours * 3600);
        }
        const CommandResult out = folder.run({"schedules", "export", folder.dir()});
        ASSERT_EQ(out.status, 0) << out.err;
        // The folder's own records as JSON text: replayed unchanged they should give the charges
        // made, and the surcharge test edits a copy.
        exported_ = new std::string(out.out);
    }
    static void TearDownTestSuite() {
        delete folder_;
        delete exported_;
    }

    // What each user's charges cost by `rates --cost`, and what they were
    // charged, from the ledger.
    static std::map<std::string, Line> from_ledger() {
        // Group 1's table prices both users, which holds only while both groups have the same
        // schedules and both users the same class. It runs an hour past the host's end, to
        // Thursday 20:00, so that the tick at 19:00:00 lies inside it.
        const std::vector<CostPart> parts = cost_parts(folder_->rates(
            {"--group", "1", "--class", "POSTPAID", "--at", kStart, "--cost", std::to_string(kHours * 60 + 60)}));
        EXPECT_EQ(parts.size(), 4u);
        std::map<std::string, Line> lines;
        bbshost::AdminFolder admin(folder_->folder());
        for (const bbshost::LedgerRow &row : admin.accounts().ledger({})) {
            if (row.kind != 1) continue;
            // The search starts again at the first part for each row, so the two users' rows may
            // come in any order. Times written year first compare correctly as text.
            std::size_t part = 0;
            while (part + 1 < parts.size() && row.time.substr(0, 16) >= parts[part + 1].from) ++part;
            Line &line = lines["user," + row.user_id];
            ++line.charges;
            line.charged += row.charged;
            // A quarter of the minute's price is one tick. Wednesday afternoon is (7 + 3) * 4 = 40
            // a minute, so 10 a tick; the evening is (2 + 3) * 4 = 20, so 5. A tick at 18:00 still
            // charged 10 adds 5 here and makes the difference -5.
            line.would_be += parts[part].per_minute / 4;
            line.difference = line.would_be - line.charged;
        }
        return lines;
    }

    std::filesystem::path schedule_file(const std::string &name, const std::string &text) {
        // Beside the data folder, not in it, so that writing a schedule file does not show in
        // `contents`.
        const std::filesystem::path file = folder_->folder().parent_path() / name;
        write_file(file, text);
        return file;
    }

    // The default window runs from before the first charge to after the last, so it takes in the
    // whole ledger. The status is left to the caller, as some tests expect a refusal.
    CommandResult replay(const std::filesystem::path &file, const char *since = "2024-03-06",
                         const char *until = "2024-03-08") {
        return folder_->run({"replay", folder_->dir(), "--since", since, "--until", until, "--schedule",
                             file.string(), "--csv"});
    }

    static RatesFolder *folder_;
    static std::string *exported_;
};

RatesFolder *Replay::folder_ = nullptr;
std::string *Replay::exported_ = nullptr;

TEST_F(Replay, TheFolderOwnRecordsPriceAsChargedButForTheChangeMinuteTicksBeforeTheRefresh) {
    const std::map<std::string, Line> expected = from_ledger();
    // Checked first, so that a ledger short of charges is not taken for a pricing difference.
    ASSERT_EQ(expected.at("user,Paul").charges, kHours * 3600 / 15);
    const CommandResult out = replay(schedule_file("same.json", *exported_));
    ASSERT_EQ(out.status, 0) << out.err;
    const std::map<std::string, Line> lines = csv_lines(out.out);
    for (const char *user : {"user,Paul", "user,Anna"}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(lines.at(user), expected.at(user));
        // At most two ticks of each of the three changes come before the refresh.
        EXPECT_LE(std::abs(lines.at(user).difference), 2 * 3 * 9);
    }
    // Each caller is alone on a group, so the group's line must equal the user's.
    EXPECT_EQ(lines.at("group,1"), expected.at("user,Paul"));
    EXPECT_EQ(lines.at("group,2"), expected.at("user,Anna"));
    EXPECT_EQ(lines.at("total,").charges, 2 * kHours * 3600 / 15);

    // The table form says the same in words.
    const CommandResult table = folder_->run({"replay", folder_->dir(), "--since", "2024-03-06", "--until",
                                              "2024-03-08", "--schedule", schedule_file("same.json", *exported_)});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("Paul"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("charges priced otherwise"), std::string::npos) << table.out;
}

TEST_F(Replay, AHigherSurchargeCostsThatMuchMoreOnEveryCharge) {
    nlohmann::json records = nlohmann::json::parse(*exported_);
    // From 3 to 5 is 2 more a tick, so 7200 charges come to 14400 more. The ticks before a refresh
    // keep their own difference, which is why it is added to and not replaced.
    for (nlohmann::json &record : records["files"][SURCHARGE_FILE_NAME]) record["surcharge"] = 5;
    const CommandResult out = replay(schedule_file("dearer.json", records.dump()));
    ASSERT_EQ(out.status, 0) << out.err;
    const std::map<std::string, Line> expected = from_ledger();
    const std::map<std::string, Line> lines = csv_lines(out.out);
    for (const char *user : {"user,Paul", "user,Anna"}) {
        SCOPED_TRACE(user);
        const Line &was = expected.at(user);
        EXPECT_EQ(lines.at(user).difference, was.difference + 2 * was.charges);
        EXPECT_EQ(lines.at(user).charged, was.charged);
    }
}

TEST_F(Replay, TheWindowBoundsTheCharges) {
    struct Case {
        const char *since, *until;
        int64_t charges_each;
    };
    // The window includes its start and excludes its end: 14:00:00 to 14:00:30 holds the ticks at
    // :00 and :15, not :30. Thursday has 19 hours of 240 ticks, and one more because both 00:00:00
    // and 19:00:00 count: 4561.
    const Case cases[] = {
        {"2024-03-06 14:00:00", "2024-03-06 15:00:00", 240},  // one hour, no change in it
        {"2024-03-06 14:00:00", "2024-03-06 14:00:30", 2},    // two ticks
        {"2024-03-07", "2024-03-08", (kHours - 11) * 240 + 1},  // Thursday: 00:00:00 to the last tick at 19:00:00
    };
    const std::filesystem::path file = schedule_file("same.json", *exported_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since);
        const CommandResult out = replay(file, c.since, c.until);
        ASSERT_EQ(out.status, 0) << out.err;
        const std::map<std::string, Line> lines = csv_lines(out.out);
        EXPECT_EQ(lines.at("user,Paul").charges, c.charges_each);
        EXPECT_EQ(lines.at("user,Anna").charges, c.charges_each);
    }
    // Within the hour without a change, every charge is the price of Wednesday 13:00.
    const std::map<std::string, Line> hour = csv_lines(replay(file, cases[0].since, cases[0].until).out);
    EXPECT_EQ(hour.at("user,Paul").difference, 0);
}

TEST_F(Replay, ARefusedOrUnreadableFileIsNamedAndTheFolderIsNeverWritten) {
    const std::map<std::string, std::string> before = contents(folder_->folder());
    struct Case {
        std::string name, text, fault;
    };
    const Case cases[] = {
        {"bad-rate.json",
         R"({"files": {"VELKOATE.DAT": [{"group": 1, "day": 2, "time": "08:00", "rate": 32501}]}})",
         "VELKOATE.DAT record 1: field rate = 32501: Rate must be between 0 and 32500."},
        {"bad-text.json", "{\"files\": ", "bad-text.json"},
        {"missing.json", "", "missing.json: cannot be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path file = folder_->folder().parent_path() / c.name;
        if (!c.text.empty()) write_file(file, c.text);
        const CommandResult out = replay(file);
        EXPECT_NE(out.status, 0);
        EXPECT_NE(out.err.find(c.fault), std::string::npos) << out.err;
    }
    const CommandResult good = replay(schedule_file("same.json", *exported_));
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(contents(folder_->folder()) == before) << "the data folder was written";

    const CommandResult empty = folder_->run({"replay", folder_->dir(), "--since", "2024-03-07", "--until",
                                              "2024-03-06", "--schedule", "x.json"});
    EXPECT_NE(empty.status, 0);
    EXPECT_NE(empty.err.find("is not after --since"), std::string::npos) << empty.err;
}

}  // namespace
}  // namespace rates_test
