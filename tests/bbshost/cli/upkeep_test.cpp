// upkeep_test.cpp - the sysop's upkeep commands on a real data folder:
// passwords, class and rights, locks, deleting accounts and classes, credits
// that are refused rather than clamped or taken below zero, names with
// control characters shown escaped, and unknown commands named.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/cli/cli.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/record_layout.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

// Runs the account and class commands on a real data folder and checks three things: the exit
// status, the message, and what the stores hold afterwards. SetUp gives each Upkeep test a new
// folder with one GUEST account, Dora, who has 120 credits. State is mostly read back through a
// newly opened AdminFolder, so a test sees what the command stored and not only what it printed.
// Refused commands are followed by a check that nothing changed. The Commands tests at the end
// need no account and look at the command line itself: unknown names, the printed start command
// and help.
class Upkeep : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(f.run({"init", dir}).status, 0);
        ASSERT_EQ(f.run({"account", "add", dir, "Dora", "--class", "GUEST", "--credits", "120"}, "old pw\n").status,
                  0);
    }
    // Opens the folder anew on each call and returns a copy, so the result is current and outlives
    // the folder object. The account must exist, as the result of find() is used unchecked.
    Account dora() { return *AdminFolder(f.data()).accounts().find("dora"); }
    // An empty filter selects all rows. The count starts at 0, because opening credits make no
    // ledger row.
    size_t ledger_rows() { return AdminFolder(f.data()).accounts().ledger({}).size(); }

    // f comes before dir, which is initialised from it.
    CliFixture f;
    std::string dir = f.data().string();
};

TEST_F(Upkeep, PasswdReplacesThePassword) {
    CommandResult r = f.run({"account", "passwd", dir, "DORA"}, "new words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The message shows the id as stored, not the DORA that was typed.
    EXPECT_EQ(r.out, "account Dora: password changed\n");
    AdminFolder data(f.data());
    EXPECT_TRUE(data.accounts().verify_password("Dora", "new words"));
    EXPECT_FALSE(data.accounts().verify_password("Dora", "old pw"));

    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } refusals[] = {
        {{"nobody"}, "pw\n", "account \"nobody\": no such account"},
        {{"Dora"}, "", "no password on standard input"},
        {{"Dora"}, "\n", "password must not be empty"},
    };
    for (const auto &c : refusals) {
        std::vector<std::string> args{"account", "passwd", dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = f.run(args, c.input);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Two of the refusals named Dora herself, so this shows that a failed change leaves the
    // password as it was.
    EXPECT_TRUE(AdminFolder(f.data()).accounts().verify_password("Dora", "new words"));
}

TEST_F(Upkeep, SetChangesClassAndRights) {
    CommandResult r = f.run({"account", "set", dir, "dora", "--class", "normal", "--sysop", "--console"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "account Dora: class NORMAL, sysop functions yes, rate console yes\n");
    // The class was typed in lower case and is stored under the name the class has.
    EXPECT_EQ(dora().class_name, "NORMAL");
    EXPECT_TRUE(dora().sysop);
    EXPECT_TRUE(dora().rate_console);

    // Options that are not given leave their right alone, so --no-sysop must not touch the console
    // right set above.
    r = f.run({"account", "set", dir, "dora", "--no-sysop"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(dora().sysop);
    EXPECT_TRUE(dora().rate_console);  // not asked: unchanged
    r = f.run({"account", "set", dir, "dora", "--no-console"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(dora().rate_console);

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refusals[] = {
        {{"dora", "--class", "GOLD"}, "class \"GOLD\": no such class"},
        {{"dora"}, "nothing to change"},
        {{"nobody", "--sysop"}, "account \"nobody\": no such account"},
    };
    for (const auto &c : refusals) {
        std::vector<std::string> args{"account", "set", dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = f.run(args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The unknown class GOLD was refused before anything was written.
    EXPECT_EQ(dora().class_name, "NORMAL");
}

TEST_F(Upkeep, LockAndUnlock) {
    CommandResult r = f.run({"account", "lock", dir, "dora", "--reason", "asked to close"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = f.run({"account", "show", dir, "Dora"});
    // The moment of the lock is not known to the test, so the line is checked in two parts around
    // it.
    EXPECT_NE(r.out.find("locked        since "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": asked to close\n"), std::string::npos) << r.out;
    r = f.run({"account", "list", dir});
    EXPECT_NE(r.out.find("LOCKED"), std::string::npos) << r.out;
    EXPECT_EQ(AdminFolder(f.data()).accounts().lock_of("DORA")->reason, "asked to close");

    // The escape \x1b ends at the bracket, which is no hex digit, so the reason holds a real ESC
    // byte. Such a reason is refused, not stored and escaped later.
    r = f.run({"account", "lock", dir, "dora", "--reason", std::string("bad\x1b[2J")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("control characters"), std::string::npos) << r.err;

    ASSERT_EQ(f.run({"account", "unlock", dir, "DORA"}).status, 0);
    EXPECT_FALSE(AdminFolder(f.data()).accounts().lock_of("Dora"));
    // Unlocking an account that has no lock is an error, not a silent success.
    r = f.run({"account", "unlock", dir, "Dora"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("account \"Dora\": not locked"), std::string::npos) << r.err;
    EXPECT_EQ(f.run({"account", "lock", dir, "nobody"}).status, 1);
}

TEST_F(Upkeep, DeleteKeepsTheLedgerAndIgnoresAHostThatIsGone) {
    ASSERT_EQ(f.run({"account", "credit", dir, "Dora", "30"}).status, 0);
    ASSERT_EQ(f.run({"account", "lock", dir, "Dora"}).status, 0);
    {
        // A host that was killed left its row behind: its process is gone,
        // so the user counts as off.
        const pid_t child = fork();
        if (child == 0) _exit(0);
        ASSERT_GT(child, 0);
        waitpid(child, nullptr, 0);
        AdminFolder data(f.data());
        // The row is inserted directly because note_session_on() takes no process id, and this one
        // must carry the dead child's.
        sql::Statement(data.database().handle(),
                       "INSERT INTO sessions_on (channel, user_id, host_pid, since) VALUES (3, 'dora', ?, 'x')")
            .bind(1, int64_t{child})
            .run();
        // The row is there, but its process is not, so Dora counts as off and the delete below may
        // go ahead.
        EXPECT_FALSE(data.accounts().channel_on("Dora"));
    }
    CommandResult r = f.run({"account", "delete", dir, "dora"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Here the id is printed as typed, unlike the messages of passwd and set.
    EXPECT_EQ(r.out, "deleted account dora; its ledger rows are kept\n");
    AdminFolder data(f.data());
    // The account goes and its lock with it, while the one row kept is the credit of 30 made
    // above.
    EXPECT_FALSE(data.accounts().find("Dora"));
    EXPECT_FALSE(data.accounts().lock_of("Dora"));
    EXPECT_EQ(data.accounts().ledger({}).size(), 1u);

    r = f.run({"account", "delete", dir, "dora"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("account \"dora\": no such account"), std::string::npos) << r.err;
}

TEST_F(Upkeep, DeleteIsRefusedWhileAHostHasTheUserOn) {
    {
        // This process stands for the running host.
        AdminFolder data(f.data());
        // This process is alive while the delete is tried, which is what sets this row apart from
        // the one a killed host leaves.
        data.accounts().note_session_on(5, "Dora", "2024-05-06 10:00:00");
    }
    CommandResult r = f.run({"account", "delete", dir, "DORA"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the user is logged on, on channel 5"), std::string::npos) << r.err;
    // The refusal must leave the account in place.
    EXPECT_TRUE(AdminFolder(f.data()).accounts().find("Dora"));
    // The session is ended by channel number, after which the same delete succeeds.
    AdminFolder(f.data()).accounts().note_session_off(5);
    EXPECT_EQ(f.run({"account", "delete", dir, "DORA"}).status, 0);
}

TEST_F(Upkeep, ClassSetAndDelete) {
    CommandResult r = f.run({"class", "set", dir, "guest", "--post-paid", "--description", "Visitors"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "class GUEST: post-paid, description \"Visitors\"\n");
    std::optional<ClassInfo> guest = AdminFolder(f.data()).classes().find("GUEST");
    EXPECT_TRUE(guest->post_paid());
    EXPECT_EQ(guest->description, "Visitors");
    ASSERT_EQ(f.run({"class", "set", dir, "GUEST", "--no-post-paid"}).status, 0);
    guest = AdminFolder(f.data()).classes().find("GUEST");
    EXPECT_FALSE(guest->post_paid());
    EXPECT_EQ(guest->description, "Visitors");  // not asked: unchanged

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refusals[] = {
        {{"class", "set", dir, "GOLD", "--post-paid"}, "class \"GOLD\": no such class"},
        {{"class", "set", dir, "GUEST"}, "nothing to change"},
        {{"class", "set", dir, "GUEST", "--description", std::string(60, 'x')}, "at most 59 characters"},
        {{"class", "set", dir, "GUEST", "--description", "tab\there"}, "printable ASCII"},
        {{"class", "delete", dir, "GUEST"}, "class \"GUEST\" is still named, so it is not deleted: 1 account has it "
                                            "(Dora): move it first"},
        {{"class", "delete", dir, "GOLD"}, "class \"GOLD\": no such class"},
        {{"class", "delete", dir, "no way"}, "class \"no way\""},
    };
    for (const auto &c : refusals) {
        r = f.run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(AdminFolder(f.data()).classes().find("GUEST")->description, "Visitors");

    // Nobody has GUEST once Dora has moved (a new folder has no other GUEST
    // account).
    ASSERT_EQ(f.run({"account", "set", dir, "Dora", "--class", "NORMAL"}).status, 0);
    r = f.run({"class", "delete", dir, "guest"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "deleted class GUEST\n");
    EXPECT_FALSE(AdminFolder(f.data()).classes().find("GUEST"));
    EXPECT_TRUE(AdminFolder(f.data()).classes().find("NORMAL"));
}

// A class that an account or a module's record (VELKO's class maps and
// surcharges: their fields marked `holds = "class"`) still names is not
// deleted, and the refusal names each; --force deletes it and says what is
// left behind; a class nothing names goes at once.
TEST_F(Upkeep, ClassDeleteNamesWhatStillNamesTheClass) {
    for (const char *name : {"LOCAL", "SPARE"}) ASSERT_EQ(f.run({"class", "add", dir, name}).status, 0);
    ASSERT_EQ(f.run({"account", "add", dir, "Pete", "--class", "POSTPAID"}, "pw\n").status, 0);
    {
        AdminFolder data(f.data());
        const ModuleDescription velko = parse_module_description(f.data() / "VELKO.MDF");
        const struct {
            const char *file;
            std::vector<std::pair<std::string, FieldValue>> values;
        } records[] = {
            {"VELKOCLS.DAT", {{"group", 2}, {"orig_class", "NORMAL"}, {"dest_class", "LOCAL"}}},
            {"VELKOCS.DAT", {{"class_name", "local"}, {"surcharge", 3}, {"group_mask", 0}}},
        };
        for (const auto &r : records) {
            const RecordFileLayout &layout = *velko.file(r.file);
            RecordFile file(data.database(), f.data() / r.file, layout.definition.record_length);
            ASSERT_TRUE(file.insert(make_record(layout, r.values).data()));
        }
    }
    const std::string map_record = "VELKOCLS.DAT: group=2 orig_class=\"NORMAL\" dest_class=\"LOCAL\"";
    const std::string surcharge_record = "VELKOCS.DAT: class_name=\"local\" surcharge=3 group_mask=0";

    const struct {
        std::vector<std::string> args;
        int status;
        std::string printed;  // on stderr for a refusal, else stdout
        bool gone;            // the class is deleted
    } cases[] = {
        {{"LOCAL"}, 1,
         "class \"LOCAL\" is still named, so it is not deleted: the modules' records name it: " + map_record + "; " +
             surcharge_record + "; change those first, or give --force to delete it all the same",
         false},
        {{"guest"}, 1, "class \"GUEST\" is still named, so it is not deleted: 1 account has it (Dora)", false},
        {{"SPARE"}, 0, "deleted class SPARE\n", true},
        {{"LOCAL", "--force"}, 0,
         "deleted class LOCAL\n  2 records of the modules' files still name it, unchanged: " + map_record + "; " +
             surcharge_record + "; `bbshost rates check DIR` tells what they do now\n"
                                "  a class added again as LOCAL takes all of these back\n",
         true},
        {{"GUEST", "--force"}, 0,
         "deleted class GUEST\n  1 account still has class GUEST: Dora; its callers log on with a class the host "
         "does not know, until moved (`bbshost account set DIR USER --class C`)\n",
         true},
        {{"POSTPAID", "--force"}, 0,
         "1 account still has class POSTPAID: Pete; its callers log on with a class the host does not know and "
         "are charged as pre-paid (the class was post-paid): logged off when out of credit",
         true},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"class", "delete", dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult r = f.run(args);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string &printed = c.status == 0 ? r.out : r.err;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        if (c.args.size() == 1 && c.status == 0) {
            EXPECT_EQ(r.out, c.printed);
        }
        EXPECT_EQ(AdminFolder(f.data()).classes().find(c.args[0]).has_value(), !c.gone);
    }
    // What named the classes is as it was.
    EXPECT_EQ(dora().class_name, "GUEST");
    AdminFolder data(f.data());
    for (const auto &[file, length] : {std::pair{"VELKOCLS.DAT", 34}, std::pair{"VELKOCS.DAT", 20}})
        EXPECT_EQ(RecordFile(data.database(), f.data() / file, static_cast<uint16_t>(length)).count(), 1) << file;
}

TEST_F(Upkeep, CreditsAreRefusedNotClampedAndNotTakenBelowZero) {
    // 9223372036854775808 is one more than a signed 64-bit number can hold. 9223372036854775807
    // fits, but not when added to the balance of 120. "12x" is no number at all, so it is a usage
    // error with status 2, where the others give 1.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } refusals[] = {
        {{"account", "add", dir, "Big", "--class", "NORMAL", "--credits", "9223372036854775808"}, 1,
         "--credits 9223372036854775808: too large"},
        {{"account", "add", dir, "Big", "--class", "NORMAL", "--credits", "1000000000000000000000000000000"}, 1,
         "too large"},
        {{"account", "add", dir, "Big", "--class", "NORMAL", "--credits", "12x"}, 2, "expected a whole number"},
        {{"account", "credit", dir, "Dora", "1000000000000000000000000000000"}, 1, "too large"},
        {{"account", "credit", dir, "Dora", "9223372036854775807"}, 1, "overflows the balance 120"},
        {{"account", "credit", "--", dir, "Dora", "-200"}, 1,
         "account \"Dora\": a debit of 200 would take the balance of 120 below zero"},
    };
    for (const auto &c : refusals) {
        CommandResult r = f.run(c.args, "pw\n");
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // An opening balance that is refused must not leave an account behind.
    EXPECT_FALSE(AdminFolder(f.data()).accounts().find("Big"));
    EXPECT_EQ(dora().balance, 120);
    EXPECT_EQ(ledger_rows(), 0u);

    // Down to zero is fine; below it only when asked for.
    CommandResult r = f.run({"account", "credit", "--", dir, "Dora", "-120"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = f.run({"account", "credit", "--allow-negative", "--", dir, "Dora", "-80"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "account Dora: debited 80, balance -80\n");
    EXPECT_EQ(dora().balance, -80);
    // A post-paid account may always go below zero.
    ASSERT_EQ(f.run({"account", "add", dir, "Pete", "--class", "POSTPAID"}, "pw\n").status, 0);
    r = f.run({"account", "credit", "--", dir, "Pete", "-50"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One row for each debit that went through: 120, 80 and 50. The refused ones left none.
    EXPECT_EQ(ledger_rows(), 3u);
}

TEST_F(Upkeep, ControlCharactersInNamesAreShownEscaped) {
    // The name holds a colour sequence and a bell, which would act on the sysop's terminal if
    // printed raw. It goes through four commands, as each has its own error to print. The password
    // on input matters only to `account add`.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"account", "show", dir, "\x1b[31mX\a"},
          {"account", "credit", dir, "\x1b[31mX\a", "5"},
          {"class", "set", dir, "\x1b[31mX\a", "--post-paid"},
          {"account", "add", dir, "\x1b[31mX\a", "--class", "NORMAL"}}) {
        CommandResult r = f.run(args, "pw\n");
        EXPECT_NE(r.status, 0);
        // Both halves are needed: the raw bytes must be absent, and the escaped text must be there
        // so that the sysop can still see which name was meant.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << args[1];
        EXPECT_EQ(r.err.find('\a'), std::string::npos) << args[1];
        EXPECT_NE(r.err.find("\\e[31mX\\a"), std::string::npos) << r.err;
    }
    // Also in what the command-line parser itself says.
    CommandResult r = f.run({"account", "show", dir, "Dora", "\x1b]0;owned\a"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\\e]0;owned\\a"), std::string::npos) << r.err;
}

TEST(Commands, AnUnknownCommandIsNamedWithTheCommands) {
    CliFixture f;
    CommandResult r = f.run({"frob"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "bbshost: unknown command \"frob\"; the commands are: init, run, account, class, ledger, "
              "holiday, audit, rates, schedules, replay, apikey, network (`bbshost --help` tells more)\n");
    r = f.run({"account", "frob", "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bbshost account: unknown command \"frob\"; the commands are: add, credit, passwd, set, "
                         "lock, unlock, delete, show, list"),
              std::string::npos)
        << r.err;
    r = f.run({"class", "\x1b"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown command \"\\e\""), std::string::npos) << r.err;
}

// The start command init prints works as typed: the program made absolute
// from a relative path, and a folder that needs quoting quoted.
TEST(Commands, InitPrintsAStartCommandThatWorksAsTyped) {
    CliFixture f;
    const std::filesystem::path folder = f.root() / "my board's data";
    // run_command_line() is called directly here because the test must choose the program's own
    // path, the first argument. The test makes no file at tools/bbshost; only the path is worked
    // out.
    std::istringstream in;
    std::ostringstream out, err;
    CliIo io{in, out, err, false};
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The relative program path is resolved against the current folder. It is set back right after
    // the call, before an ASSERT can end the test and leave later tests in the wrong folder.
    std::filesystem::current_path(f.root());
    const int status = run_command_line({"tools/bbshost", "init", folder.string()}, io);
    std::filesystem::current_path(cwd);
    ASSERT_EQ(status, 0) << err.str();
    // A single quote can't stand inside single quotes in a shell, so the text is closed, an
    // escaped quote added and the text opened again: my board's data becomes 'my board'\''s data'.
    const std::string quoted_folder = "'" + (f.root() / "my board").string() + "'\\''s data'";
    EXPECT_NE(out.str().find("start the host with: " + (f.root() / "tools" / "bbshost").string() + " run " +
                             quoted_folder + "\n"),
              std::string::npos)
        << out.str();
}

// No folder is made or named, so --help has to be answered before the missing arguments are
// complained about.
TEST(Commands, HelpOnEveryUpkeepCommand) {
    CliFixture f;
    for (const char *command : {"passwd", "set", "lock", "unlock", "delete"}) {
        CommandResult r = f.run({"account", command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    }
    for (const char *command : {"set", "delete"}) {
        CommandResult r = f.run({"class", command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
    }
    CommandResult r = f.run({"ledger", "--help"});
    EXPECT_NE(r.out.find("--totals"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace bbshost
