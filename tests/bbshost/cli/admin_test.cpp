// admin_test.cpp - the account and class commands on an initialised folder:
// the password from standard input, refusals that name what failed, credits,
// show and list, --help on every command.
#include <gtest/gtest.h>

#include "bbshost/cli/admin_folder.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

// Runs the account and class commands end to end and checks what a user of the program sees: the
// exit status, standard output and standard error. SetUp initialises a folder for each Admin test,
// so the sysop account and the first classes are there from the start. Some tests then open the
// same folder through AdminFolder, to compare the stored data with the reply. Status 1 goes with a
// request that was understood but refused, status 2 with a command line that could not be
// accepted.
class Admin : public testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs on a folder that init
    // did not finish.
    void SetUp() override { ASSERT_EQ(f.run({"init", dir}).status, 0); }
    CliFixture f;
    // Members are initialised in the order of declaration, so f must stay above dir, whose
    // initialiser calls f.data().
    std::string dir = f.data().string();
};

TEST_F(Admin, AccountAddReadsPasswordFromStandardInput) {
    // The class is typed in lower case and must come back as NORMAL. The blank inside the password
    // has to survive, while the newline that ends the input is not part of it.
    CommandResult r = f.run({"account", "add", dir, "Dora", "--class", "normal", "--credits", "250", "--console"},
                            "s3cret words\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("added account Dora (class NORMAL, 250 credits, rate console)"), std::string::npos)
        << r.out;
    AdminFolder data(f.data());
    EXPECT_TRUE(data.accounts().verify_password("dora", "s3cret words"));
    std::optional<Account> dora = data.accounts().find("DORA");
    EXPECT_EQ(dora->balance, 250);
    EXPECT_TRUE(dora->rate_console);
    EXPECT_FALSE(dora->sysop);
}

TEST_F(Admin, AccountAddRefusals) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    };
    // No input at all and a lone newline are different refusals: the first has no line to read,
    // the second has a line that holds an empty password.
    const Case cases[] = {
        {{"Dora", "--class", "NORMAL"}, "", "no password on standard input"},
        {{"Dora", "--class", "NORMAL"}, "\n", "password must not be empty"},
        {{"Dora", "--class", "GOLD"}, "pw\n", "class \"GOLD\": no such class"},
        {{"sysop", "--class", "NORMAL"}, "pw\n", "account \"sysop\": already exists"},
        {{"two words", "--class", "NORMAL"}, "pw\n", "no blanks"},
        {{"Dora", "--class", "NORMAL", "--credits", "-5"}, "pw\n", "--credits -5"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"account", "add", dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult r = f.run(args, c.input);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Counted after the whole table, so a row that was refused but still stored its account would
    // show up here.
    EXPECT_EQ(AdminFolder(f.data()).accounts().list().size(), 1u);  // the sysop alone
    // The password is never taken from the command line.
    EXPECT_EQ(f.run({"account", "add", dir, "Dora", "--class", "NORMAL", "--password", "pw"}).status, 2);
}

TEST_F(Admin, CreditAndShow) {
    ASSERT_EQ(f.run({"account", "add", dir, "Dora", "--class", "NORMAL"}, "pw\n").status, 0);
    CommandResult r = f.run({"account", "credit", dir, "dora", "500"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "account Dora: credited 500, balance 500\n");
    // The -- ends the options, so -120 is taken as the amount and not as an option. 500 - 120
    // leaves 380.
    r = f.run({"account", "credit", "--", dir, "dora", "-120"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "account Dora: debited 120, balance 380\n");
    r = f.run({"account", "credit", dir, "nobody", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("account \"nobody\": no such account"), std::string::npos) << r.err;
    EXPECT_EQ(f.run({"account", "credit", dir, "dora", "lots"}).status, 2);

    r = f.run({"account", "show", dir, "DORA"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("user id       Dora\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("class         NORMAL\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("balance       380\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sysop         no\n"), std::string::npos) << r.out;

    r = f.run({"account", "list", dir});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Dora"), std::string::npos);
    EXPECT_NE(r.out.find("sysop console"), std::string::npos) << r.out;
}

TEST_F(Admin, ClassAddAndList) {
    // Typed in lower case and stored as GOLD-2, which is why the next add, in capitals, is a
    // duplicate.
    CommandResult r = f.run({"class", "add", dir, "gold-2", "--post-paid", "--description", "Gold members"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "added class GOLD-2 (post-paid)\n");
    r = f.run({"class", "add", dir, "GOLD-2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("class \"GOLD-2\": already exists"), std::string::npos) << r.err;
    r = f.run({"class", "add", dir, "NO WAY"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("class \"NO WAY\""), std::string::npos) << r.err;

    r = f.run({"class", "list", dir});
    ASSERT_EQ(r.status, 0);
    // The blanks are part of the check: GOLD-2 and 10 blanks fill a column of 16, yes and 7 blanks
    // one of 10.
    EXPECT_NE(r.out.find("GOLD-2          yes       Gold members\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NORMAL          no"), std::string::npos) << r.out;
}

TEST_F(Admin, MissingFolderIsNamed) {
    std::string missing = (f.root() / "nowhere").string();
    // The first row spells out its type because a range-for cannot deduce one from nested braces
    // alone; the other rows convert to it.
    for (std::vector<std::string> args : {std::vector<std::string>{"account", "show", missing, "x"},
                                          {"class", "list", missing},
                                          {"ledger", missing},
                                          {"run", missing}}) {
        CommandResult r = f.run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("bbshost init"), std::string::npos) << r.err;
    }
}

// Needs no initialised folder: --help must succeed even for commands that otherwise take one.
TEST(Cli, HelpOnEveryCommand) {
    CliFixture f;
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"init", "--help"},
        {"run", "--help"},
        {"account", "--help"},
        {"account", "add", "--help"},
        {"account", "credit", "--help"},
        {"account", "show", "--help"},
        {"account", "list", "--help"},
        {"class", "--help"},
        {"class", "add", "--help"},
        {"class", "list", "--help"},
        {"ledger", "--help"},
    };
    for (const auto &args : commands) {
        CommandResult r = f.run(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    }
    CommandResult r = f.run({});
    EXPECT_EQ(r.status, 2);
    r = f.run({"frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace bbshost
