// credit_warning_e2e_test.cpp - what pre-paid callers on the network are told
// of their credit: each low-credit mark once on the way down, a top-up from
// another process announced and the marks re-armed, nothing for post-paid
// callers and free lines, a warning held through a full-screen form and told
// after it, and no warnings at all with an empty list of marks.
//
// The demo data: group 1 weekdays rate 4; GUEST surcharge 2, NORMAL 1, so Gus
// (GUEST, 120 credits) pays 6 a tick - 24 credits a minute - on group 1, and
// a NORMAL caller pays 5 a tick, 20 a minute. Bert is POSTPAID. The marks are
// the default, 10, 5 and 1 minutes. The host clock is the test clock: each
// advance(15) runs one charging tick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>

#include "bbshost/accounts/account_store.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"
#include "host_commands.h"
#include "net_test_host.h"
#include "velko/core/records.h"


namespace bbshost::test {
namespace {

constexpr const char *kMoment = "2024-03-04 12:00:00";
constexpr int64_t kTick = 15;



TEST(CreditWarningEndToEnd, EachMarkIsToldOnceOnTheWayDown) {
    NetTestHost host;
    set_balance(host, "Gus", 264, kMoment);  // 11 minutes at 24
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    EXPECT_FALSE(gus->contains("of credit left")) << gus->text();

    // Each mark, its last tick above it (nothing told) and its first below.
    struct Step {
        int ticks;             // from the step before
        int64_t balance;       // after them
        const char *told;      // new on the line; "" for nothing
    };
    const Step steps[] = {
        {4, 240, ""},  // exactly 10 minutes
        {1, 234, "\r\nAbout 10 minutes of credit left at 24 credits per minute.\r\n"},
        {19, 120, ""},  // exactly 5
        {1, 114, "\r\nAbout 5 minutes of credit left at 24 credits per minute.\r\n"},
        {15, 24, ""},  // exactly 1
        {1, 18, "\r\nAbout 1 minute of credit left at 24 credits per minute.\r\n"},
        {2, 6, ""},    // still below every mark: nothing more
    };
    std::string seen;
    for (const Step &step : steps) {
        host.advance(step.ticks * kTick);
        const std::string text = all_sent(host, *gus);
        EXPECT_EQ(host.host().accounts().find("Gus")->balance, step.balance);
        if (*step.told) {
            EXPECT_EQ(count_of(text, step.told), 1u) << step.balance << ":\n" << text;
        }
        EXPECT_EQ(count_of(text, "of credit left"), *step.told ? 1u : 0u) << step.balance << ":\n" << text;
        seen += text;
    }
    EXPECT_EQ(count_of(seen, "of credit left"), 3u);
    EXPECT_FALSE(gus->closed());
    EXPECT_EQ(count_of(seen, "credits added"), 0u);  // the credit before logon was no top-up
}

// At logon just above a mark, below the next: "About 5 minutes" is told,
// and falling below 5 at the next tick tells the same 5 minutes no more.
// The 1 mark, further down, is still told when reached.
TEST(CreditWarningEndToEnd, TheMinutesToldAtLogonAreNotToldAgainAtTheMarkTheyNamed) {
    struct Case {
        int64_t balance;   // at logon, at 24 credits per minute
        const char *told;  // at logon
        int ticks_silent;  // ticks after it with nothing told
    };
    const Case cases[] = {
        {125, "About 5 minutes", 5},   // 5.2: below 10, named 5; 4.96 after one tick
        {228, "About 10 minutes", 4},  // 9.5: named 10; below 5 only at 114
        {30, "About 1 minute", 2},     // 1.25: named 1; below 1 at 18
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.balance);
        NetTestHost host;
        set_balance(host, "Gus", c.balance, kMoment);
        auto gus = host.connect(0);
        ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
        EXPECT_EQ(count_of(gus->text(), "of credit left"), 1u) << gus->text();
        EXPECT_EQ(count_of(gus->text(), c.told), 1u) << gus->text();
        gus->take();
        for (int i = 0; i < c.ticks_silent; ++i) {
            host.advance(kTick);
            EXPECT_EQ(count_of(all_sent(host, *gus), "of credit left"), 0u) << "tick " << i + 1;
        }
    }
}

TEST(CreditWarningEndToEnd, ATopUpFromAnotherProcessIsAnnouncedAndReArmsTheMarks) {
    NetTestHost host;
    set_balance(host, "Gus", 96, kMoment);  // 4 minutes
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    // Below 10 and 5 at logon, at the price the module announced: told once.
    EXPECT_EQ(count_of(gus->text(), "\r\nAbout 4 minutes of credit left at 24 credits per minute.\r\n"), 1u)
        << gus->text();
    const std::string at_logon = gus->text();
    EXPECT_LT(at_logon.find("About 4 minutes"), at_logon.find(kMenuPrompt));
    gus->take();

    // While Gus is on, `bbshost account credit` runs as a process of its own.
    ASSERT_EQ(run_program({"account", "credit", host.folder().string(), "Gus", "240"},
                          host.folder() / "credit.txt"),
              0);
    host.advance(kTick);  // 96 + 240 - 6 = 330: 13.75 minutes
    std::string text = all_sent(host, *gus);
    EXPECT_EQ(count_of(text, "\r\n240 credits added: about 14 minutes at 24 per minute.\r\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "of credit left"), 0u) << text;

    // The top-up took the balance above the 10-minute mark: below it again
    // (at 234), it is told again; the 5 and 1 marks wait their turn.
    host.advance(15 * kTick);  // 240: exactly 10 minutes
    text = all_sent(host, *gus);
    EXPECT_EQ(count_of(text, "of credit left"), 0u) << text;
    host.advance(kTick);
    text = all_sent(host, *gus);
    EXPECT_EQ(count_of(text, "\r\nAbout 10 minutes of credit left at 24 credits per minute.\r\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "of credit left"), 1u) << text;
    EXPECT_EQ(count_of(text, "credits added"), 0u) << text;
    EXPECT_EQ(host.host().accounts().find("Gus")->balance, 234);
}

// Rate 0 on group 2 from Monday 11:00: a free line for a class without a
// surcharge (NORMAL callers become LOCAL there).
void free_group_two(const std::filesystem::path &folder) {
    Database database(folder, Database::Create::Never);
    RecordFile rates(database, folder / "VELKOATE.DAT", sizeof(RateEntry));
    RoutineTransaction transaction(database);
    RateEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.group = 2;
    entry.day = 1;
    std::memcpy(entry.time, "11:00", 5);
    entry.rate = 0;
    rates.insert(&entry);
    transaction.commit();
}

TEST(CreditWarningEndToEnd, PostPaidCallersAndFreeLinesAreToldNothing) {
    NetTestOptions options;
    options.prepare = free_group_two;
    NetTestHost host(options);
    set_balance(host, "Anna", 10, kMoment);  // less than a minute anywhere that charges
    set_balance(host, "Gus", 30, kMoment);   // the control: pre-paid on group 1

    auto bert = host.connect(0);  // post-paid, balance 0, charged 16 a minute
    ASSERT_TRUE(host.log_in(*bert, "Bert", host.password("Bert")));
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    auto anna = host.connect(1);  // group 2, LOCAL: rate 0, no surcharge
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_TRUE(gus->contains("About 1 minute of credit left at 24 credits per minute.")) << gus->text();

    host.advance(3 * kTick);
    host.host().accounts().credit("Bert", 500, kMoment);
    host.host().accounts().credit("Anna", 500, kMoment);
    host.host().accounts().credit("Gus", 24, kMoment);
    host.advance(kTick);

    // Bert owes and Anna has almost nothing, yet neither is told anything.
    EXPECT_EQ(host.host().accounts().find("Bert")->balance, 500 - 4 * 4);
    EXPECT_EQ(host.host().accounts().find("Anna")->balance, 510);
    const std::string bert_text = all_sent(host, *bert);
    const std::string anna_text = all_sent(host, *anna);
    EXPECT_NE(anna_text.find("Charge:   0 credits per minute (0 every 15 seconds)"), std::string::npos) << anna_text;
    for (const std::string &text : {bert_text, anna_text}) {
        EXPECT_EQ(count_of(text, "of credit left"), 0u) << text;
        EXPECT_EQ(count_of(text, "added"), 0u) << text;
    }
    // Gus, on the same ticks, was told of the top-up: 30 - 18 + 24 - 6 = 30.
    EXPECT_TRUE(all_sent(host, *gus).find("24 credits added: about 1 minute at 24 per minute.") !=
                std::string::npos);
}

TEST(CreditWarningEndToEnd, AWarningDuringAFormIsToldAfterTheForm) {
    NetTestHost host;
    // A pre-paid sysop: NORMAL pays 20 a minute on group 1.
    AccountChange change;
    change.class_name = "NORMAL";
    ASSERT_TRUE(host.host().accounts().change("SYSOP", change));
    set_balance(host, "SYSOP", 125, kMoment);  // 6.25 minutes
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    EXPECT_TRUE(sysop->contains("About 6 minutes of credit left at 20 credits per minute.")) << sysop->text();
    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));

    // Into the rate form's SUN1 field.
    const int16_t ch = 0;
    ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 0; }, {sysop.get()}));
    sysop->type("9\t");
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 1; }, {sysop.get()}));
    sysop->take();

    // Six ticks take the balance to 95, below 5 minutes, while the form is up.
    host.advance(6 * kTick);
    EXPECT_EQ(host.host().accounts().find("SYSOP")->balance, 95);
    // The form answers a key after the ticks: nothing of the warning yet.
    sysop->type("99:99\t");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains("Invalid Time Input Format"); }, {sysop.get()}));
    EXPECT_FALSE(sysop->contains("of credit left")) << sysop->text();
    EXPECT_EQ(form_current_field(ch), 1);

    // Ctrl-X leaves the form: the warning, then the rate menu again.
    sysop->type("\x18");
    ASSERT_TRUE(host.pump_until([&] { return sysop->contains(kRateMenuPrompt); }, {sysop.get()}));
    const std::string text = sysop->take();
    const size_t told = text.find("\r\nAbout 5 minutes of credit left at 20 credits per minute.\r\n");
    ASSERT_NE(told, std::string::npos) << text;
    EXPECT_LT(told, text.find(kRateMenuPrompt));
    EXPECT_EQ(count_of(text, "of credit left"), 1u);
}

TEST(CreditWarningEndToEnd, AnEmptyListOfMarksTurnsTheWarningsOff) {
    NetTestOptions options;
    options.charging.warn_minutes.clear();
    NetTestHost host(options);
    set_balance(host, "Gus", 30, kMoment);
    auto gus = host.connect(0);
    ASSERT_TRUE(host.log_in(*gus, "Gus", host.password("Gus")));
    host.advance(kTick);
    host.host().accounts().credit("Gus", 100, kMoment);
    host.advance(2 * kTick);
    EXPECT_EQ(host.host().accounts().find("Gus")->balance, 30 - 18 + 100);
    const std::string text = all_sent(host, *gus);  // the logon's texts too
    EXPECT_EQ(count_of(text, "of credit left"), 0u) << text;
    EXPECT_EQ(count_of(text, "added"), 0u) << text;
}

}  // namespace
}  // namespace bbshost::test
