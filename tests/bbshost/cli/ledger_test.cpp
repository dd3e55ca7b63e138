// ledger_test.cpp - `bbshost ledger`: filters by user and time (moments and
// dates), the table with its totals, and CSV with safe quoting.
#include <gtest/gtest.h>

#include "bbshost/accounts/account_store.h"
#include "bbshost/cli/admin_folder.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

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
        ChargeRequest r;
        r.user_id = user;
        r.class_name = flag ? "POSTPAID" : "NORMAL";
        r.time = time;
        r.channel = flag ? 5 : 1;
        r.channel_group = flag ? 2 : 1;
        r.amount = amount;
        r.flag = flag;
        accounts.charge(r);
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
        {{"--user", "nobody"}, {}},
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
    EXPECT_EQ(f.run({"ledger", dir, "--since", "2024-02-30"}).status, 1);
}

TEST_F(Ledger, Csv) {
    CommandResult r = f.run({"ledger", dir, "--csv", "--since", "2024-05-06 23:00:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "id,time,channel,channel_group,user_id,class,kind,flag,amount,charged,balance\n"
              "3,2024-05-06 23:59:59,5,2,\"'=cmd,x\"\"\",POSTPAID,time,1,6,6,-6\n"
              "4,2024-05-07 00:00:00,1,1,Anna,NORMAL,time,0,4,4,88\n"
              "5,2024-05-07 12:00:00,-1,0,Anna,NORMAL,credit,0,-50,-50,138\n");
}

TEST_F(Ledger, TableWithTotals) {
    CommandResult r = f.run({"ledger", dir, "--user", "anna"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2024-05-06 09:59:45"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 rows; charged 12, credited 50"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace bbshost
