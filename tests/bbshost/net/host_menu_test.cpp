// host_menu_test.cpp - the host menu's commands and the texts it shows other
// callers.
#include "bbshost/net/host_menu.h"

#include <gtest/gtest.h>

namespace bbshost {
namespace {

TEST(HostMenu, PicksCommandByFirstWord) {
    struct Case {
        const char *line;
        bool console;
        std::optional<MenuCommand> command;
    };
    const Case cases[] = {
        {"a", false, MenuCommand::account},   {"  W  ", false, MenuCommand::who},
        {"G", false, MenuCommand::log_off},   {"goodbye", false, MenuCommand::log_off},
        {"v r l", true, MenuCommand::console}, {"V", false, std::nullopt},
        {"", true, std::nullopt},             {"   ", true, std::nullopt},
        {"x", true, std::nullopt},            {"\x1b[A", true, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(menu_command(c.line, c.console), c.command) << c.line;
}

TEST(HostMenu, OffersConsoleOnlyWhenAllowed) {
    EXPECT_NE(host_menu_text(true).find("VELKO"), std::string::npos);
    EXPECT_EQ(host_menu_text(false).find("VELKO"), std::string::npos);
    EXPECT_NE(host_menu_text(false).find("Choice (A, W, G): "), std::string::npos);
}

TEST(HostMenu, ConsoleNeedsBothBits) {
    SessionRecord session{};
    AccountRecord account{};
    EXPECT_FALSE(may_enter_console(session, account));
    session.flags = SESSION_FLAG_SYSOP;
    EXPECT_FALSE(may_enter_console(session, account));
    account.flags = ACCOUNT_FLAG_RATE_CONSOLE;
    EXPECT_TRUE(may_enter_console(session, account));
    session.flags = 0;
    EXPECT_FALSE(may_enter_console(session, account));
}

TEST(HostMenu, WhoListCarriesNoControlSequences) {
    const std::string text = who_text({{3, 1, "ev\x1b[2Jil", "CL\x07" "ASS"}, {4, 2, "BOB", "USER"}});
    EXPECT_NE(text.find("ev?[2Jil"), std::string::npos);
    EXPECT_NE(text.find("CL?ASS"), std::string::npos);
    EXPECT_NE(text.find("BOB"), std::string::npos);
    EXPECT_NE(text.find("2 callers on."), std::string::npos);
    // Only the host's own colour sequences, none from the rows.
    EXPECT_EQ(text.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(HostMenu, AccountShowsChargePerMinute) {
    AccountView view{"ANNA", "USER", 990, false, 12, ""};
    const std::string text = account_text(view);
    EXPECT_NE(text.find("Balance:  990 credits"), std::string::npos);
    EXPECT_NE(text.find("48 credits per minute (12 every 15 seconds)"), std::string::npos);
    view.tick_charge.reset();
    view.post_paid = true;
    EXPECT_NE(account_text(view).find("not charged yet"), std::string::npos);
    EXPECT_NE(account_text(view).find("USER (post-paid)"), std::string::npos);
    EXPECT_EQ(account_text(view).find("Price:"), std::string::npos);
    view.price_plan = "20 credits per minute until 18:00, then 12.";
    EXPECT_NE(account_text(view).find("  Price:    20 credits per minute until 18:00, then 12.\n"), std::string::npos);
}

TEST(HostMenu, OffersPricesOnlyForALineWithAPricePlan) {
    EXPECT_EQ(menu_command("p", false, false), std::nullopt);
    EXPECT_EQ(menu_command("P", false, true), MenuCommand::prices);
    EXPECT_EQ(menu_command("prices", true, true), MenuCommand::prices);
    EXPECT_NE(host_menu_text(false, true).find("Choice (A, P, W, G): "), std::string::npos);
    EXPECT_EQ(host_menu_text(false, false).find("Prices"), std::string::npos);
}

}  // namespace
}  // namespace bbshost
