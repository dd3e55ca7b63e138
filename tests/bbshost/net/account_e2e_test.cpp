// account_e2e_test.cpp - what the accounts do to callers on the network: the
// price announced at logon and a balance that cannot pay one minute of it,
// one logon per user id (refused, or the older call logged off), locked
// accounts, and the sysop's command line working on the folder while the
// host runs: a delete refused while the user is on, a lock (or a delete the
// host did not see coming) ending the call at the next tick, credits from
// another process between the host's charges with nothing lost.
//
// The demo data: Anna NORMAL 5000 credits, Bert POSTPAID 0, Gus GUEST 120;
// group 1 weekdays rate 4, NORMAL surcharge 1, GUEST surcharge 2, so Anna
// pays 20 and Gus 24 credits a minute on group 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "bbshost/accounts/charge_backlog.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli.h"
#include "host_commands.h"
#include "net_test_host.h"


namespace bbshost::test {
namespace {

constexpr const char *kMoment = "2024-03-04 12:00:00";

std::vector<LedgerRow> rows_of(NetTestHost &host, const std::string &user, int16_t kind) {
    LedgerFilter filter;
    filter.user_id = user;
    std::vector<LedgerRow> rows = host.host().accounts().ledger(filter);
    std::erase_if(rows, [kind](const LedgerRow &row) { return row.kind != kind; });
    return rows;
}

TEST(AccountEndToEnd, ABalanceThatCannotPayOneMinuteIsTurnedAwayWithTheFigures) {
    NetTestHost host;
    host.host().accounts().credit("Gus", -117, kMoment);  // 3 left
    auto gus = host.connect(0);
    EXPECT_EQ(host.attempt(*gus, "Gus", host.password("Gus")), NetTestHost::Attempt::closed);
    EXPECT_TRUE(gus->contains("Your balance of 3 credits does not cover one minute (24 credits)."))
        << gus->text();
    EXPECT_FALSE(gus->contains(kMenuPrompt));
    host.advance(30);
    EXPECT_TRUE(rows_of(host, "Gus", CHARGE_TIME).empty());
    EXPECT_EQ(host.host().accounts().find("Gus")->balance, 3);

    // One minute's worth exactly is enough; a post-paid caller with nothing
    // is let in.
    host.host().accounts().credit("Gus", 21, kMoment);
    auto again = host.connect(0);
    EXPECT_EQ(host.attempt(*again, "Gus", host.password("Gus")), NetTestHost::Attempt::menu) << again->text();
    auto bert = host.connect(0);
    EXPECT_EQ(host.attempt(*bert, "Bert", host.password("Bert")), NetTestHost::Attempt::menu) << bert->text();
}

TEST(AccountEndToEnd, WithoutAnAnnouncedPriceTheAccountViewWaitsForTheFirstCharge) {
    NetTestHost host;
    // A module description without [price]: the host learns no price.
    const std::filesystem::path mdf = host.folder() / "VELKO.MDF";
    std::ifstream in(mdf);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    const size_t price = text.find("[price]");
    ASSERT_NE(price, std::string::npos);
    std::ofstream(mdf, std::ios::trunc) << text.substr(0, price);
    host.restart();

    host.host().accounts().credit("Gus", -117, kMoment);  // 3 left: let in, cut off at the first tick
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    gus->take();
    ASSERT_TRUE(host.say(*gus, "a", kMenuPrompt));
    EXPECT_TRUE(gus->contains("not charged yet")) << gus->text();
}

TEST(AccountEndToEnd, ASecondLogonIsRefusedOrLogsTheOlderCallOff) {
    NetTestHost host;
    auto first = host.connect(0);
    ASSERT_TRUE(host.log_in(*first, "Anna", host.password("Anna")));

    // No: the new call ends, the first stays.
    auto second = host.connect(1);
    ASSERT_TRUE(host.pump_until([&] { return second->contains("User id: "); }, {second.get()}));
    second->line("anna");
    ASSERT_TRUE(host.pump_until([&] { return second->contains("Password: "); }, {second.get()}));
    second->line(host.password("Anna"));
    ASSERT_TRUE(host.pump_until([&] { return second->contains("You are on channel 0. Log that call off? (y/N)"); },
                                {second.get()}))
        << second->text();
    second->line("");
    EXPECT_TRUE(host.pump_until([&] { return second->closed(); }, {second.get(), first.get()}));
    EXPECT_TRUE(second->contains("You are logged on already, on channel 0")) << second->text();
    first->take();
    ASSERT_TRUE(host.say(*first, "w", "1 caller on."));

    // Yes: the first call is told and logged off, the new one comes on.
    auto third = host.connect(1);
    ASSERT_TRUE(host.pump_until([&] { return third->contains("User id: "); }, {third.get()}));
    third->line("ANNA");
    ASSERT_TRUE(host.pump_until([&] { return third->contains("Password: "); }, {third.get()}));
    third->line(host.password("Anna"));
    ASSERT_TRUE(host.pump_until([&] { return third->contains("Log that call off? (y/N)"); }, {third.get()}));
    third->line("y");
    ASSERT_TRUE(host.pump_until([&] { return third->contains(kMenuPrompt) && first->closed(); },
                                {third.get(), first.get()}))
        << third->text();
    EXPECT_TRUE(first->contains("You have logged on again, on channel 2; this call is logged off.")) << first->text();
    third->take();
    ASSERT_TRUE(host.say(*third, "w", "1 caller on."));
    EXPECT_TRUE(third->contains("      2      2  Anna")) << third->text();

    // One channel, one charge per tick.
    host.advance(15);
    const std::vector<LedgerRow> rows = rows_of(host, "Anna", CHARGE_TIME);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].channel, 2);
}

TEST(AccountEndToEnd, TwoLogonsOfOneUserWhenTheLimitIsOff) {
    NetTestOptions options;
    options.limits.one_logon_per_user = false;
    NetTestHost host(options);
    auto first = host.connect(0);
    auto second = host.connect(0);
    ASSERT_TRUE(host.log_in(*first, "Anna", host.password("Anna")));
    ASSERT_TRUE(host.log_in(*second, "Anna", host.password("Anna")));
    ASSERT_TRUE(host.say(*second, "w", "2 callers on."));
}

TEST(AccountEndToEnd, ALockedAccountCannotLogOnAndOnlyTheSysopSeesWhy) {
    NetTestHost host;
    const std::string dir = host.folder().string();
    Command locked = cli({"account", "lock", dir, "anna", "--reason", "cheque bounced"});
    ASSERT_EQ(locked.status, 0) << locked.err;
    auto anna = host.connect(0);
    EXPECT_EQ(host.attempt(*anna, "Anna", host.password("Anna")), NetTestHost::Attempt::closed);
    EXPECT_TRUE(anna->contains("This account is locked. Please contact the sysop.")) << anna->text();
    EXPECT_FALSE(anna->contains("cheque")) << anna->text();
    EXPECT_TRUE(host.logged("account locked since")) << testing::PrintToString(host.log());
    EXPECT_TRUE(host.logged("cheque bounced")) << testing::PrintToString(host.log());

    // A wrong password on a locked account is an ordinary wrong password.
    auto guess = host.connect(0);
    EXPECT_EQ(host.attempt(*guess, "Anna", "not it"), NetTestHost::Attempt::incorrect);
    EXPECT_FALSE(guess->contains("locked"));

    ASSERT_EQ(cli({"account", "unlock", dir, "Anna"}).status, 0);
    auto back = host.connect(1);
    EXPECT_EQ(host.attempt(*back, "Anna", host.password("Anna")), NetTestHost::Attempt::menu) << back->text();
}

TEST(AccountEndToEnd, DeleteIsRefusedWhileTheUserIsOnAndKeepsTheLedger) {
    NetTestHost host;
    const std::string dir = host.folder().string();
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    host.advance(15);

    Command refused = cli({"account", "delete", dir, "gus"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the user is logged on, on channel 0"), std::string::npos) << refused.err;
    EXPECT_TRUE(host.host().accounts().find("Gus"));
    Command shown = cli({"account", "show", dir, "gus"});
    EXPECT_NE(shown.out.find("logged on     channel 0\n"), std::string::npos) << shown.out;

    ASSERT_TRUE(host.say(*gus, "g", "Goodbye"));
    ASSERT_TRUE(host.pump_until([&] { return gus->closed(); }, {gus.get()}));
    ASSERT_TRUE(host.pump_until([&] { return !host.host().accounts().channel_on("Gus"); }, {}));
    Command deleted = cli({"account", "delete", dir, "gus"});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_FALSE(host.host().accounts().find("Gus"));
    EXPECT_EQ(rows_of(host, "Gus", CHARGE_TIME).size(), 1u);  // the ledger keeps its rows
}

// A lock given while the user is on ends the call at the next tick, whose
// charge is the last; an account deleted while the host did not know the
// user was on (its sessions_on row gone, as when a second host on the
// folder wrote over it) ends the call at the next tick with nothing charged.
// Either way the caller is told why, the console log says so, and nothing is
// charged after.
TEST(AccountEndToEnd, ALockOrADeleteWhileTheUserIsOnLogsTheCallOffAtTheNextTick) {
    const struct {
        std::string user;
        bool lock;  // else delete
        std::string told;
        std::string logged;
        size_t charges;  // time charges in the ledger in the end
    } cases[] = {
        {"Anna", true, "Your account has been locked by the sysop; you are being logged off.",
         "account locked: channel 0 user Anna is logged off after this charge (locked since ", 2},
        {"Gus", false, "Your account has been closed by the sysop; you are being logged off.",
         "account deleted: channel 0 user Gus is logged off; nothing more is charged", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        NetTestHost host;
        const std::string dir = host.folder().string();
        auto caller = host.connect(0);
        ASSERT_TRUE(host.log_in(*caller, c.user, host.password(c.user)));
        host.advance(15);
        ASSERT_EQ(rows_of(host, c.user, CHARGE_TIME).size(), 1u);
        caller->take();

        testing::internal::CaptureStderr();  // the console log
        if (c.lock) {
            Command locked = cli({"account", "lock", dir, c.user, "--reason", "cheque bounced"});
            EXPECT_EQ(locked.status, 0) << locked.err;
            EXPECT_NE(locked.out.find("on channel 0: the running host logs the call off at its next charge"),
                      std::string::npos)
                << locked.out;
        } else {
            {
                AdminFolder data(host.folder());
                sql::Statement(data.database().handle(), "DELETE FROM sessions_on WHERE user_id = ?")
                    .bind(1, c.user)
                    .run();
            }
            Command deleted = cli({"account", "delete", dir, c.user});
            EXPECT_EQ(deleted.status, 0) << deleted.err;
        }
        // Between ticks the call goes on.
        host.advance(5);
        host.pump_for(20, {caller.get()});
        const bool closed_early = caller->closed();

        host.advance(10);
        const bool closed = host.pump_until([&] { return caller->closed(); }, {caller.get()});
        const bool off = host.pump_until([&] { return !host.host().accounts().channel_on(c.user); }, {});
        // Nothing is charged after, nor logged tick after tick.
        for (int i = 0; i < 4; ++i) {
            host.advance(15);
            host.pump_for(5, {});
        }
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(closed_early);
        EXPECT_TRUE(closed) << caller->text();
        EXPECT_TRUE(off);
        EXPECT_TRUE(caller->contains(c.told)) << caller->text();
        EXPECT_FALSE(caller->contains("cheque")) << caller->text();
        EXPECT_NE(console.find(c.logged), std::string::npos) << console;
        EXPECT_EQ(console.find(c.logged), console.rfind(c.logged)) << console;
        if (c.lock) {
            EXPECT_NE(console.find("cheque bounced"), std::string::npos) << console;
        }
        EXPECT_EQ(console.find("no account"), std::string::npos) << console;
        EXPECT_EQ(rows_of(host, c.user, CHARGE_TIME).size(), c.charges);
        Command listed = cli({"account", "list", dir});
        EXPECT_EQ(listed.status, 0) << listed.err;
    }
}

TEST(AccountEndToEnd, CreditsFromAnotherProcessDuringTicksAreAllKept) {
    NetTestHost host;
    const std::string dir = host.folder().string();
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));

    // Each credit runs in its own process while the host goes on charging.
    constexpr int kCredits = 4;
    constexpr int kTicks = 12;
    std::vector<pid_t> running;
    for (int i = 0; i < kTicks; ++i) {
        if (i % 3 == 0 && static_cast<int>(running.size()) < kCredits) {
            const pid_t pid = start_program({"account", "credit", dir, "Anna", "100"},
                                            host.folder() / ("credit-" + std::to_string(i) + ".txt"));
            ASSERT_GT(pid, 0);
            running.push_back(pid);
        }
        host.advance(15);
        host.pump_for(5, {anna.get()});
    }
    for (pid_t pid : running) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A tick that found the files busy with a credit waited (and the next
    // ticks came that much later) or ran anyway and kept its charge, which a
    // later retry writes. The host reads an account changed from outside
    // again at its next tick: the clock goes on until every tick has charged
    // and one more has come after the last credit ended.
    const size_t charged_before = rows_of(host, "Anna", CHARGE_TIME).size();
    for (int i = 0; i < 600; ++i) {
        const size_t charged = rows_of(host, "Anna", CHARGE_TIME).size();
        if (kept_charge_count() == 0 && charged >= kTicks && charged > charged_before) break;
        host.advance(1);
        host.pump_for(1, {anna.get()});
    }
    EXPECT_EQ(kept_charge_count(), 0u);
    const size_t ticks = rows_of(host, "Anna", CHARGE_TIME).size();
    EXPECT_GE(ticks, static_cast<size_t>(kTicks));
    EXPECT_LT(ticks, static_cast<size_t>(kTicks) + 3);  // one tick past the credits, not a run of them
    const int64_t expected = 5000 - static_cast<int64_t>(ticks) * 5 + kCredits * 100;
    EXPECT_EQ(host.host().accounts().find("Anna")->balance, expected);
    EXPECT_EQ(rows_of(host, "Anna", LEDGER_CREDIT).size(), static_cast<size_t>(kCredits));
    // Every row follows from the one before it.
    LedgerFilter filter;
    filter.user_id = "Anna";
    int64_t balance = 5000;
    for (const LedgerRow &row : host.host().accounts().ledger(filter)) {
        balance -= row.charged;
        EXPECT_EQ(row.balance, balance) << row.id;
    }
    EXPECT_EQ(balance, expected);
}

}  // namespace
}  // namespace bbshost::test
