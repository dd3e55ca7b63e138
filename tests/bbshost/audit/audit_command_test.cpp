// audit_command_test.cpp - the command line's changes of accounts, credits
// and classes journaled as "cli", and `bbshost audit` with its time window
// and its CSV.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bbshost/audit/audit_journal.h"
#include "bbshost/audit/audit_report.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "bbs/host_session.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

// Each test starts from a folder that `init` has just set up. Commands go through the command-line
// fixture, and the journal is then read straight from the database, so what a command reports and
// what it recorded are checked separately.
class AuditCommand : public testing::Test {
protected:
    void SetUp() override {
        CommandResult init = f.run({"init", dir});
        ASSERT_EQ(init.status, 0) << init.err;
    }

    // Opens a connection for this one read and closes it on return, so none is held while the next
    // command runs. Two empty bounds mean the whole journal.
    std::vector<AuditRow> rows() {
        Database db(f.data(), Database::Create::Never);
        return read_audit_rows(db.handle(), std::nullopt, std::nullopt);
    }

    // Runs a command that must succeed. A failure is recorded with the command's error text, but
    // the result is still returned and the test goes on.
    CommandResult ok(const std::vector<std::string> &args, const std::string &input = "") {
        CommandResult r = f.run(args, input);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    CliFixture f;
    // Initialized from f, so it has to stay declared after it.
    std::string dir = f.data().string();
};

// Each command, and the one row it leaves (file, record, action, old, new).
TEST_F(AuditCommand, EveryChangeOfTheCommandLineIsOneRowByCli) {
    // An empty old_value or new_value stands for a NULL column: an insert has no old value and a
    // delete no new one.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string file, record, action;
        std::optional<std::string> old_value, new_value;
    };
    // The cases share one database and depend on their order. Dora's balance goes 120 + 250 = 370,
    // then 370 - 70 = 300, and 300 is what her delete row shows. VIP can be deleted last because
    // Dora has moved to NORMAL and is gone. The rows carry the stored spelling ("VIP", "Dora")
    // although the commands say "vip" and "dora", and passwords appear only as "set" or "changed".
    const std::vector<Case> cases = {
        {{"class", "add", dir, "vip", "--description", "Very, \"important\""}, "", std::string(HOST_CLASS_FILE),
         R"(class_name="VIP")", "insert", std::nullopt,
         R"(class_name="VIP" description="Very, \"important\"" flags=0)"},
        {{"class", "set", dir, "VIP", "--post-paid"}, "", std::string(HOST_CLASS_FILE), R"(class_name="VIP")",
         "update", "flags=0", "flags=4096"},
        {{"account", "add", dir, "Dora", "--class", "VIP", "--credits", "120"}, "a password\n", "accounts",
         R"(user_id="Dora")", "insert", std::nullopt,
         R"(class_name="VIP" balance=120 sysop=0 rate_console=0 account_word=0 password=set)"},
        {{"account", "credit", dir, "dora", "250"}, "", "accounts", R"(user_id="Dora")", "update", "balance=120",
         "balance=370"},
        {{"account", "credit", dir, "dora", "--", "-70"}, "", "accounts", R"(user_id="Dora")", "update",
         "balance=370", "balance=300"},
        {{"account", "set", dir, "dora", "--class", "NORMAL", "--sysop"}, "", "accounts", R"(user_id="Dora")",
         "update", R"(class_name="VIP" sysop=0)", R"(class_name="NORMAL" sysop=1)"},
        {{"account", "passwd", dir, "dora"}, "new words\n", "accounts", R"(user_id="Dora")", "update",
         "password=set", "password=changed"},
        {{"account", "lock", dir, "dora", "--reason", "unpaid"}, "", "account_locks", R"(user_id="Dora")", "insert",
         std::nullopt, std::nullopt},
        {{"account", "unlock", dir, "dora"}, "", "account_locks", R"(user_id="Dora")", "delete", std::nullopt,
         std::nullopt},
        {{"account", "delete", dir, "dora"}, "", "accounts", R"(user_id="Dora")", "delete",
         R"(class_name="NORMAL" balance=300 sysop=1 rate_console=0 account_word=0 password=set)", std::nullopt},
        {{"class", "delete", dir, "vip"}, "", std::string(HOST_CLASS_FILE), R"(class_name="VIP")", "delete",
         R"(class_name="VIP" description="Very, \"important\"" flags=4096)", std::nullopt},
    };
    // Counting starts from whatever `init` left, so each case is judged only by what it adds.
    size_t before = rows().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ok(c.args, c.input);
        const std::vector<AuditRow> found = rows();
        // Exactly one more row; this also makes back() valid below.
        ASSERT_EQ(found.size(), before + 1);
        const AuditRow &r = found.back();
        EXPECT_EQ(r.who, "cli");
        // A command line has no channel, so the column must be empty, not zero.
        EXPECT_EQ(r.channel, std::nullopt);
        EXPECT_EQ(r.file, c.file);
        EXPECT_EQ(r.record, c.record);
        EXPECT_EQ(r.action, c.action);
        // A lock's values include the time it was made, which the test cannot know in advance, so
        // only their beginning is compared. rfind with position 0 matches at the very start or not
        // at all.
        if (c.file != "account_locks") {
            EXPECT_EQ(r.old_value, c.old_value);
            EXPECT_EQ(r.new_value, c.new_value);
        } else if (c.action == "insert") {
            EXPECT_EQ(r.new_value.value_or("").rfind(R"(reason="unpaid" since=")", 0), 0u) << *r.new_value;
        } else {
            EXPECT_EQ(r.old_value.value_or("").rfind(R"(reason="unpaid" since=")", 0), 0u) << *r.old_value;
        }
        // The next case is measured from here.
        before = found.size();
    }
}

TEST_F(AuditCommand, RefusedCommandsLeaveNoRow) {
    ok({"account", "add", dir, "Dora", "--class", "NORMAL", "--credits", "10"}, "a password\n");
    // Taken after Dora is added, so her own insert row is not mistaken for one left by a refused
    // command.
    const size_t before = rows().size();
    // Dora has 10, and 10 - 70 would be -60.
    EXPECT_EQ(f.run({"account", "credit", dir, "dora", "--", "-70"}).status, 1);   // below zero
    EXPECT_EQ(f.run({"class", "delete", dir, "NORMAL"}).status, 1);                  // Dora has it
    EXPECT_EQ(f.run({"account", "set", dir, "dora", "--class", "NOPE"}).status, 1);
    EXPECT_EQ(rows().size(), before);
}

// Rows at chosen moments, written through the journal as the command line's.
class AuditWindow : public AuditCommand {
protected:
    // Inserts four classes directly through the record file with a journal whose clock the test
    // sets, because rows written by real commands would carry the real time.
    void SetUp() override {
        AuditCommand::SetUp();
        Database db(f.data(), Database::Create::Never);
        std::string now;
        // The clock reads `now` by reference, so assigning it in the loop dates the insert that
        // follows.
        install_audit_journal(db, {.actor = [] { return JournalActor{"cli", std::nullopt}; },
                                   .now = [&now] { return now; },
                                   .declared_file = {},
                                   .accounts = false});
        RecordFile classes(db, f.data() / std::string(HOST_CLASS_FILE), HOST_CLASS_RECORD_SIZE);
        const char *names[] = {"EARLY", "NOON", "LATE", "NEXTDAY"};
        const char *times[] = {"2024-03-04 08:00:00", "2024-03-04 12:00:30", "2024-03-04 12:01:00",
                               "2024-03-05 00:00:00"};
        // No routine is open, so each insert commits on its own and gets its own row and time.
        for (int i = 0; i < 4; ++i) {
            now = times[i];
            HostClassRecord record{};
            // The record starts zeroed and one byte less than the field is copied, which keeps the
            // terminator.
            std::strncpy(record.class_name, names[i], sizeof record.class_name - 1);
            // Only NOON has a description; its '=', comma, quotes and newline serve the CSV test.
            std::strncpy(record.description, i == 1 ? "=1+1, \"quoted\"\nsecond line" : "", sizeof record.description - 1);
            ASSERT_TRUE(classes.insert(&record));
        }
    }

    // Gives the classes whose rows fall inside the window, in the fixed order of the list below,
    // not in the order of the output.
    std::vector<std::string> classes_listed(const std::vector<std::string> &options) {
        std::vector<std::string> args = {"audit", dir, "--csv"};
        args.insert(args.end(), options.begin(), options.end());
        const CommandResult r = ok(args);
        std::vector<std::string> names;
        // The record column reads class_name=""NOON""" in the CSV: two doubled quotes and the one
        // closing the field. The new_value column goes on with a description after the name, so it
        // cannot match instead.
        for (const char *name : {"EARLY", "NOON", "LATE", "NEXTDAY"})
            if (r.out.find(std::string("class_name=\"\"") + name + "\"\"\"") != std::string::npos) names.push_back(name);
        return names;
    }
};

TEST_F(AuditWindow, SinceAndUntilTakeMinutesMomentsAndDays) {
    using Names = std::vector<std::string>;
    struct Case {
        std::vector<std::string> options;
        Names names;
    };
    // A bound takes in the whole unit it names. Until 12:00 reaches 12:00:59, which keeps NOON
    // (12:00:30) and drops LATE (12:01:00); until 2024-03-04 stops short of NEXTDAY at midnight.
    // Since 12:00:31 misses NOON by one second.
    const std::vector<Case> cases = {
        {{}, {"EARLY", "NOON", "LATE", "NEXTDAY"}},
        {{"--since", "2024-03-04 12:00"}, {"NOON", "LATE", "NEXTDAY"}},
        {{"--until", "2024-03-04 12:00"}, {"EARLY", "NOON"}},
        {{"--since", "2024-03-04 12:00", "--until", "2024-03-04 12:00"}, {"NOON"}},
        {{"--since", "2024-03-04 12:00:31", "--until", "2024-03-04"}, {"LATE"}},
        {{"--since", "2024-03-05"}, {"NEXTDAY"}},
        {{"--until", "2024-03-03"}, {}},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &o : c.options) shown += o + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(classes_listed(c.options), c.names);
    }
}

TEST_F(AuditWindow, BadBoundsAreRefusedAndNamed) {
    // A word, an hour past 23 and a month past 12; the message must repeat both the option and the
    // text given.
    for (const char *bad : {"yesterday", "2024-03-04 25:00", "2024-13-01"}) {
        const CommandResult r = f.run({"audit", dir, "--since", bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find(std::string("--since \"") + bad + "\": expected"), std::string::npos) << r.err;
    }
}

TEST_F(AuditWindow, CsvQuotesCommasQuotesNewlinesAndFormulas) {
    // This one-minute window holds the NOON row alone.
    const CommandResult r = ok({"audit", dir, "--csv", "--since", "2024-03-04 12:00", "--until", "2024-03-04 12:00"});
    std::istringstream lines(r.out);
    std::string header, row, rest;
    std::getline(lines, header);
    EXPECT_EQ(header, "id,time,who,channel,file,record,action,old_value,new_value");
    // Reading up to a NUL takes all the remaining output, so a second row would make the
    // comparison fail. The id before ",2024" is skipped. Two layers of quoting show in the
    // expected text: the journal writes a quote as \" and a newline as \x0a, then the CSV doubles
    // each quote, giving \"".
    std::getline(lines, row, '\0');
    // The description's newline stays inside the quoted field; the '=' that
    // would start a formula is only inside the field, not its first byte.
    EXPECT_EQ(row.substr(row.find(",2024")),
              ",2024-03-04 12:00:30,cli,,CLASSES.DAT,\"class_name=\"\"NOON\"\"\",insert,,"
              "\"class_name=\"\"NOON\"\" description=\"\"=1+1, \\\"\"quoted\\\"\"\\x0asecond line\"\" flags=0\"\n");
}

TEST_F(AuditWindow, TheListingShowsEachChangeWithItsValues) {
    // NEXTDAY is at the first second of that day, so the bound itself is included.
    const CommandResult r = ok({"audit", dir, "--since", "2024-03-05"});
    EXPECT_NE(r.out.find("2024-03-05 00:00:00  cli  CLASSES.DAT  insert  class_name=\"NEXTDAY\"\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("       new: class_name=\"NEXTDAY\" description=\"\" flags=0\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 change\n"), std::string::npos) << r.out;
}

TEST_F(AuditCommand, AFolderWithoutAJournalListsNothing) {
    // An initialized folder with nothing journaled succeeds and prints just the header, while a
    // folder that does not exist is an error.
    const CommandResult r = ok({"audit", dir, "--csv"});
    EXPECT_EQ(r.out, "id,time,who,channel,file,record,action,old_value,new_value\n");
    const CommandResult missing = f.run({"audit", (f.root() / "nowhere").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("host database does not exist"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace bbshost
