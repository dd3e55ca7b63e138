// price_plan_e2e_test.cpp - callers on the network see their line's price
// plan: the price now and the next change at logon, in A and in P, and are
// told on their line when the price changes, holidays included; what they
// are told, and the balance check at logon, is what the tick charges, for a
// class past the module's table of surcharges too. The demo
// data: group 1 weekdays rate 4 from 08:00, 2 from 18:00, weekends 1 from
// 00:01; group 2 rate 6 and 3; Anna (NORMAL, surcharge 1) pays 4 x (rate +
// 1), Bert (POSTPAID, no surcharge) 4 x rate. With the module's price plan
// option off nothing of this appears.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "net_test_host.h"
#include "velko/core/records.h"

namespace bbshost::test {
namespace {

constexpr const char *kChanged = "The price on your line has changed: ";

// Sets the price plan option of the folder's velko.mcv to VALUE.
void set_price_plan_option(const std::filesystem::path &folder, const std::string &value) {
    const std::filesystem::path path = folder / "velko.mcv";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string contents = text.str();
    const std::string line = "option 31 yesno = yes";
    const size_t at = contents.find(line);
    ASSERT_NE(at, std::string::npos);
    contents.replace(at, line.size(), "option 31 yesno = " + value);
    std::ofstream(path, std::ios::trunc) << contents;
}

TEST(PricePlanEndToEnd, LogonAandPShowThePriceNowAndTheNextChange) {
    NetTestHost host;  // Monday 12:00
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    const std::string logon = anna->take();
    const size_t notice = logon.find("credits per minute");
    const size_t line = logon.find("On this line: 20 credits per minute until 18:00, then 12.\r\n");
    const size_t menu = logon.find("Choice (A, P, W, G): ");
    ASSERT_NE(line, std::string::npos) << logon;
    ASSERT_NE(menu, std::string::npos) << logon;
    EXPECT_LT(notice, line);
    EXPECT_LT(line, menu);
    EXPECT_NE(logon.find("P\x1b[0m  Prices on this line this week"), std::string::npos) << logon;

    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_TRUE(anna->contains("  Price:    20 credits per minute until 18:00, then 12.\r\n")) << anna->text();
    anna->take();

    ASSERT_TRUE(host.say(*anna, "p", kMenuPrompt));
    const std::string prices = anna->take();
    EXPECT_NE(prices.find("On this line now: 20 credits per minute until 18:00, then 12."), std::string::npos)
        << prices;
    for (const char *row : {"  now            18:00                 20\r\n",
                            "  18:00          Tue 08:00             12\r\n",
                            "  Fri 18:00      Sat 00:01             12\r\n",
                            "  Sat 00:01      next Mon 08:00         8\r\n",
                            "  next Mon 08:00 a week from now       20\r\n"})
        EXPECT_NE(prices.find(row), std::string::npos) << row << prices;
}

TEST(PricePlanEndToEnd, EveryCallerWhosePriceChangesIsToldAtTheChangeMinute) {
    NetTestOptions options;
    options.start = "2024-03-04 17:58:30";  // Monday
    NetTestHost host(options);
    auto anna = host.connect(0);  // group 1
    auto bert = host.connect(1);  // group 2
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    ASSERT_TRUE(host.log_in(*bert, "Bert", host.password("Bert")));
    EXPECT_TRUE(bert->contains("On this line: 24 credits per minute until 18:00, then 12."));
    anna->take();
    bert->take();

    host.advance(60);  // 17:59:30
    ASSERT_TRUE(host.say(*anna, "", kMenuPrompt));
    EXPECT_FALSE(anna->contains(kChanged)) << anna->text();

    host.advance(60);  // 18:00:30
    EXPECT_TRUE(host.pump_until(
        [&] { return anna->contains(kChanged) && bert->contains(kChanged); }, {anna.get(), bert.get()}));
    EXPECT_TRUE(anna->contains_wrapped("The price on your line has changed: 12 credits per minute until Tue 08:00, then 20."))
        << anna->text();
    EXPECT_TRUE(bert->contains_wrapped("The price on your line has changed: 12 credits per minute until Tue 08:00, then 24."))
        << bert->text();
    anna->take();

    // The charge agrees: from the 18:00 tick on Anna pays 4 x (2 + 1).
    host.advance(30);
    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_TRUE(anna->contains("12 credits per minute (3 every 15 seconds)")) << anna->text();
    EXPECT_TRUE(anna->contains("  Price:    12 credits per minute until Tue 08:00, then 20.")) << anna->text();
    EXPECT_FALSE(anna->contains(kChanged));  // told once
}

TEST(PricePlanEndToEnd, AChangeMinuteThatKeepsThePriceTellsNobody) {
    NetTestOptions options;
    options.start = "2024-03-09 23:59:00";  // Saturday: rate 1 since 00:01, and again from Sunday 00:01
    NetTestHost host(options);
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_TRUE(anna->contains("On this line: 8 credits per minute until Mon 08:00, then 20.")) << anna->text();
    anna->take();
    host.advance(180);  // past Sunday 00:01
    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_FALSE(anna->contains(kChanged)) << anna->text();
    EXPECT_TRUE(anna->contains("  Price:    8 credits per minute until Mon 08:00, then 20.")) << anna->text();
}

// Tuesday 2024-03-05 kept as a Sunday: the demo's weekend rate from 00:01
// that day, the weekday rates again from Wednesday 08:00.
TEST(PricePlanEndToEnd, AHolidayHasThePricesOfTheWeekdayItIsKeptAs) {
    NetTestOptions options;
    options.start = "2024-03-04 23:58:30";  // Monday
    options.holidays = {{"2024-03-05", 0}};
    NetTestHost host(options);
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_TRUE(anna->contains("On this line: 12 credits per minute until Tue 00:01, then 8.")) << anna->text();
    anna->take();
    ASSERT_TRUE(host.say(*anna, "p", kMenuPrompt));
    const std::string prices = anna->take();
    for (const char *row : {"  now            Tue 00:01             12\r\n",
                            "  Tue 00:01      Wed 08:00              8\r\n",
                            "  Wed 08:00      Wed 18:00             20\r\n",
                            "  Fri 18:00      Sat 00:01             12\r\n",
                            "  Sat 00:01      next Mon 08:00         8\r\n"})
        EXPECT_NE(prices.find(row), std::string::npos) << row << prices;

    // Midnight: the clock jumps from Monday to the holiday's Sunday; the
    // price and its next change stay as told.
    host.advance(60);  // 23:59:30
    host.advance(60);  // 00:00:30
    ASSERT_TRUE(host.say(*anna, "", kMenuPrompt));
    EXPECT_FALSE(anna->contains(kChanged)) << anna->text();
    anna->take();
    host.advance(60);  // 00:01:30
    EXPECT_TRUE(host.pump_until([&] { return anna->contains(kChanged); }, {anna.get()}));
    EXPECT_TRUE(anna->contains_wrapped("The price on your line has changed: 8 credits per minute until Wed 08:00, then 20."))
        << anna->text();
    anna->take();
    // The charge agrees: Anna pays 1 + 1 every 15 seconds.
    host.advance(30);
    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_TRUE(anna->contains("8 credits per minute (2 every 15 seconds)")) << anna->text();
    EXPECT_TRUE(anna->contains("  Price:    8 credits per minute until Wed 08:00, then 20.")) << anna->text();
}

// The demo's surcharge records GUEST and NORMAL, then OTHER01 .. OTHER13 and
// PAST (surcharge 8): PAST's is the sixteenth record, past the 15 the
// module charges by. PAST callers Lea (1000 credits) and Max (20), and
// Nina (NORMAL, 19 credits).
void class_past_the_table(const std::filesystem::path &folder) {
    Database database(folder, Database::Create::Never);
    RecordFile surcharges(database, folder / "VELKOCS.DAT", sizeof(ClassSurcharge));
    RecordFile class_file(database, folder / std::string(HOST_CLASS_FILE), HOST_CLASS_RECORD_SIZE);
    ClassBook classes(class_file);
    AccountStore accounts(database);
    RoutineTransaction transaction(database);
    auto add_surcharge = [&](const std::string &name, int16_t surcharge) {
        ClassSurcharge record;
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.class_name, name.data(), name.size());
        record.surcharge = surcharge;
        surcharges.insert(&record);
    };
    for (int i = 1; i <= 13; ++i) add_surcharge(fmt::format("OTHER{:02}", i), 1);
    add_surcharge("PAST", 8);
    classes.add("PAST", "Callers of a class past the module's table", false);
    for (const auto &[user, class_name, credits] :
         {std::tuple{"Lea", "PAST", 1000}, std::tuple{"Max", "PAST", 20}, std::tuple{"Nina", "NORMAL", 19}}) {
        NewAccount account;
        account.user_id = user;
        account.class_name = class_name;
        account.password = std::string("told-price-") + user;
        account.balance = credits;
        accounts.add(account, "2024-03-04 12:00:00");
    }
    transaction.commit();
}

// Monday 12:00, group 1 rate 4 until 18:00, then 2. PAST's record says 8,
// but the tick charges the rate alone: Lea is told 16 (not 48) at logon, in
// A and in P, and pays 4 a tick; Max's 20 credits pay a minute at 16. A
// class within the table is told its surcharge and refused by it: Nina's 19
// credits do not cover 20.
TEST(PricePlanEndToEnd, AClassPastTheModulesTableIsToldWhatItIsCharged) {
    NetTestOptions options;
    options.prepare = class_past_the_table;
    options.group1_channels = 3;
    NetTestHost host(options);
    auto lea = host.connect(0);
    ASSERT_TRUE(host.log_in(*lea, "Lea", "told-price-Lea"));
    const std::string logon = lea->take();
    EXPECT_NE(logon.find("   16\x1b[0m credits per minute"), std::string::npos) << logon;
    EXPECT_NE(logon.find("On this line: 16 credits per minute until 18:00, then 8.\r\n"), std::string::npos)
        << logon;

    ASSERT_TRUE(host.say(*lea, "a", kMenuPrompt));
    EXPECT_TRUE(lea->contains("  Charge:   16 credits per minute (as announced at logon)\r\n")) << lea->text();
    EXPECT_TRUE(lea->contains("  Price:    16 credits per minute until 18:00, then 8.\r\n")) << lea->text();
    lea->take();
    ASSERT_TRUE(host.say(*lea, "p", kMenuPrompt));
    const std::string prices = lea->take();
    for (const char *row : {"  now            18:00                 16\r\n",
                            "  18:00          Tue 08:00              8\r\n"})
        EXPECT_NE(prices.find(row), std::string::npos) << row << prices;

    auto max = host.connect(0);
    EXPECT_TRUE(host.log_in(*max, "Max", "told-price-Max")) << max->text();
    EXPECT_FALSE(max->contains("does not cover")) << max->text();
    auto nina = host.connect(0);
    EXPECT_EQ(host.attempt(*nina, "Nina", "told-price-Nina"), NetTestHost::Attempt::closed) << nina->text();
    EXPECT_TRUE(nina->contains("Your balance of 19 credits does not cover one minute (20 credits).")) << nina->text();

    // The charge agrees: the first tick takes 4 from Lea, and A tells it.
    host.advance(15);
    ASSERT_TRUE(host.say(*lea, "a", kMenuPrompt));
    EXPECT_TRUE(lea->contains("  Charge:   16 credits per minute (4 every 15 seconds)\r\n")) << lea->text();
    EXPECT_EQ(host.host().accounts().find("Lea")->balance, 1000 - 4);
}

TEST(PricePlanEndToEnd, WithTheOptionOffNothingNewAppears) {
    NetTestOptions options;
    options.start = "2024-03-04 17:59:00";
    NetTestHost host(options);
    set_price_plan_option(host.folder(), "no");
    host.restart();
    auto anna = host.connect(0);
    ASSERT_TRUE(host.log_in(*anna, "Anna", host.password("Anna")));
    EXPECT_TRUE(anna->contains("credits per minute"));  // the module's own notice
    EXPECT_FALSE(anna->contains("On this line")) << anna->text();
    EXPECT_TRUE(anna->contains("Choice (A, W, G): ")) << anna->text();
    anna->take();
    ASSERT_TRUE(host.say(*anna, "p", kMenuPrompt));
    EXPECT_TRUE(anna->contains("That is not a choice here.")) << anna->text();
    host.advance(120);  // over 18:00
    anna->take();
    ASSERT_TRUE(host.say(*anna, "a", kMenuPrompt));
    EXPECT_FALSE(anna->contains("Price:")) << anna->text();
    EXPECT_FALSE(anna->contains(kChanged)) << anna->text();
}

}  // namespace
}  // namespace bbshost::test
