// ledger_test.cpp - `bbshost ledger`: filters by user and time (moments and
// dates), the table with its signs, widths and totals, and CSV with every
// column and safe quoting.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/accounts/account_store.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/journal/sqlite_fold_target.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

// A charge as a running host journals it, folded into the folder's host.db
// (the fold takes no more than a pre-paid balance holds).
void fold_charge(AccountStore &accounts, const char *user, const char *time, int16_t channel, int16_t group,
                 int32_t amount, int16_t flag, const char *class_name) {
    SqliteFoldTarget target(accounts.connection());
    ChargeRow row{};
    row.seq = target.last_folded() + 1;
    row.moment = civil_seconds(*parse_moment(time));
    row.amount = amount;
    row.charged = amount;
    row.channel = channel;
    row.channel_group = group;
    row.flag = flag;
    row.kind = CHARGE_TIME;
    std::strncpy(row.user_id, user, sizeof row.user_id - 1);
    std::strncpy(row.class_name, class_name, sizeof row.class_name - 1);
    target.fold({&row, 1});
}

using test::CliFixture;
using test::CommandResult;

class Ledger : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(f.run({"init", dir}).status, 0);
        ASSERT_EQ(f.run({"account", "add", dir, "Anna", "--class", "NORMAL", "--credits", "100"}, "pw\n").status, 0);
        ASSERT_EQ(f.run({"account", "add", dir, "=cmd,x\"", "--class", "POSTPAID"}, "pw\n").status, 0);
        AdminFolder data(f.data());
        AccountStore &accounts = data.accounts();
        charge(accounts, "Anna", "2024-05-06 09:59:45", 4, 0);
        charge(accounts, "Anna", "2024-05-06 10:00:00", 4, 0);
        charge(accounts, "=cmd,x\"", "2024-05-06 23:59:59", 6, 1);
        charge(accounts, "Anna", "2024-05-07 00:00:00", 4, 0);
        accounts.credit("anna", 50, "2024-05-07 12:00:00");
    }
    static void charge(AccountStore &accounts, const char *user, const char *time, int32_t amount, int16_t flag) {
        fold_charge(accounts, user, time, flag ? 5 : 1, flag ? 2 : 1, amount, flag, flag ? "POSTPAID" : "NORMAL");
    }
    // The ids of the rows `ledger DIR ARGS...` prints in CSV.
    std::vector<int> ids(std::vector<std::string> args) {
        args.insert(args.begin(), {"ledger", dir, "--csv"});
        CommandResult r = f.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<int> found;
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);  // header
        while (std::getline(lines, line)) found.push_back(std::stoi(line));
        return found;
    }

    // f must stay declared before dir, because dir is initialised from f.data() and members are
    // built in order of declaration.
    CliFixture f;
    std::string dir = f.data().string();
};

TEST_F(Ledger, Filters) {
    struct Case {
        std::vector<std::string> args;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5}},
        {{"--user", "ANNA"}, {1, 2, 4, 5}},
        {{"--user", "ANNA", "--since", "2030-01-01"}, {}},  // (a user id nobody has is an error)
        {{"--since", "2024-05-06 10:00:00"}, {2, 3, 4, 5}},
        {{"--until", "2024-05-06"}, {1, 2, 3}},            // a date: through its last second
        {{"--since", "2024-05-07"}, {4, 5}},               // a date: from its first second
        {{"--since", "2024-05-06 10:00:00", "--until", "2024-05-07 00:00:00", "--user", "anna"}, {2, 4}},
    };
    for (const Case &c : cases) EXPECT_EQ(ids(c.args), c.ids) << testing::PrintToString(c.args);
}

TEST_F(Ledger, BadTimeIsNamed) {
    for (const char *option : {"--since", "--until"}) {
        CommandResult r = f.run({"ledger", dir, option, "yesterday"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string(option) + " \"yesterday\": expected"), std::string::npos) << r.err;
    }
    // The date has the right shape but no such day exists: February 2024 ends on the 29th.
    EXPECT_EQ(f.run({"ledger", dir, "--since", "2024-02-30"}).status, 1);
}

TEST_F(Ledger, Csv) {
    CommandResult r = f.run({"ledger", dir, "--csv", "--since", "2024-05-06 23:00:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so a change of column order breaks this test. The id =cmd,x"
    // gains a leading apostrophe, then is put in quotes with its own quote doubled. Negative
    // amounts start with a minus sign and get no apostrophe. The credit belongs to no channel and
    // shows -1 and group 0.
    EXPECT_EQ(r.out,
              "id,time,channel,channel_group,user_id,class,kind,flag,asked,amount,balance\n"
              "3,2024-05-06 23:59:59,5,2,\"'=cmd,x\"\"\",POSTPAID,time,1,-6,-6,-6\n"
              "4,2024-05-07 00:00:00,1,1,Anna,NORMAL,time,0,-4,-4,88\n"
              "5,2024-05-07 12:00:00,-1,0,Anna,NORMAL,credit,0,50,50,138\n");
}

// A credit is positive and a debit negative, in the table and in CSV; a
// charge not paid in full shows what was asked besides what was taken.
TEST_F(Ledger, SignsOfCreditsDebitsAndCharges) {
    ASSERT_EQ(f.run({"account", "credit", "--", dir, "anna", "-30"}).status, 0);
    {
        AdminFolder data(f.data());
        // More than the 108 left.
        fold_charge(data.accounts(), "Anna", "2024-05-08 08:00:00", 2, 1, 200, 0, "NORMAL");
    }
    CommandResult r = f.run({"ledger", dir, "--user", "anna", "--csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(",Anna,NORMAL,credit,0,50,50,138\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",Anna,NORMAL,debit,0,-30,-30,108\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2024-05-08 08:00:00,2,1,Anna,NORMAL,time,0,-200,-108,0\n"), std::string::npos) << r.out;

    r = f.run({"ledger", dir, "--user", "anna"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("credit     +50       138\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("debit      -30       108\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("time!     -108         0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6 rows: credits +50, charges and debits -150, net -100, ! not paid in full\n"),
              std::string::npos)
        << r.out;
}

// Every line of the table fits 80 columns, even with the longest user id and
// class name and large figures; the CSV keeps them whole.
TEST_F(Ledger, TableFitsEightyColumns) {
    const std::string long_id(29, 'Q');
    ASSERT_EQ(f.run({"class", "add", dir, "ABCDEFGHIJKLMNO"}).status, 0);
    ASSERT_EQ(f.run({"account", "add", dir, long_id, "--class", "ABCDEFGHIJKLMNO", "--credits", "999999999"},
                    "pw\n")
                  .status,
              0);
    ASSERT_EQ(f.run({"account", "credit", dir, long_id, "1000000"}).status, 0);
    // With --totals the width check covers the tables of totals as well as the rows.
    CommandResult r = f.run({"ledger", dir, "--totals"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // Cut names end in a tilde: ten characters and the mark for the user, seven and the mark for
    // the class.
    EXPECT_NE(r.out.find("QQQQQQQQQQ~ ABCDEFG~ credit"), std::string::npos) << r.out;
    r = f.run({"ledger", dir, "--csv", "--user", long_id});
    EXPECT_NE(r.out.find(long_id + ",ABCDEFGHIJKLMNO,credit,0,1000000,1000000,1000999999\n"), std::string::npos)
        << r.out;
}

TEST_F(Ledger, TotalsPerUserAndPerDay) {
    CommandResult r = f.run({"ledger", dir, "--totals"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t users = r.out.find("Totals per user\n");
    const size_t days = r.out.find("Totals per day\n");
    ASSERT_NE(users, std::string::npos) << r.out;
    ASSERT_NE(days, std::string::npos) << r.out;
    // The output is split at the two headings so that a line is looked for in its own table only;
    // users come before days.
    const std::string by_user = r.out.substr(users, days - users), by_day = r.out.substr(days);
    EXPECT_NE(by_user.find("=cmd,x\"                            1            0           -6           -6\n"),
              std::string::npos)
        << by_user;
    EXPECT_NE(by_user.find("Anna                               4          +50          -12          +38\n"),
              std::string::npos)
        << by_user;
    // Three charges fall on this day, 4 + 4 + 6 = 14, over both users.
    EXPECT_NE(by_day.find("2024-05-06                         3            0          -14          -14\n"),
              std::string::npos)
        << by_day;
    EXPECT_NE(by_day.find("2024-05-07                         2          +50           -4          +46\n"),
              std::string::npos)
        << by_day;

    r = f.run({"ledger", dir, "--totals", "--csv", "--since", "2024-05-07"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The time filter applies before the sums, so only rows 4 and 5 count and the post-paid user
    // has no line. The grand total has the scope "all" and an empty key.
    EXPECT_EQ(r.out,
              "scope,key,rows,credits,debits,net\n"
              "user,Anna,2,50,-4,46\n"
              "day,2024-05-07,2,50,-4,46\n"
              "all,,2,50,-4,46\n");
}

TEST_F(Ledger, TableWithTotals) {
    CommandResult r = f.run({"ledger", dir, "--user", "anna"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2024-05-06 09:59:45"), std::string::npos) << r.out;
    // The part about charges not paid in full is left out here, as Anna could pay each of hers.
    EXPECT_NE(r.out.find("4 rows: credits +50, charges and debits -12, net +38\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace bbshost
