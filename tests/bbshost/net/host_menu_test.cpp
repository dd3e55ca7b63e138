// host_menu_test.cpp - the host menu's commands and the texts it shows other
// callers.
#include "bbshost/net/host_menu.h"

#include <gtest/gtest.h>

namespace bbshost {
namespace {

// A module entry like the shipped one (both rights) and one open to all.
const std::vector<MenuEntry> kEntries = host_menu_entries({
    {"RATES", {'V', "Rate console", {AccessRight::sysop, AccessRight::console}, 1}},
    {"HELLO", {'H', "Hello", {}, 1}},
});

SessionRecord session_with(int16_t flags) {
    SessionRecord session{};
    session.flags = flags;
    return session;
}

AccountRecord account_with(uint8_t flags) {
    AccountRecord account{};
    account.flags = flags;
    return account;
}

TEST(HostMenu, PicksEntryByFirstWordWhenTheUserHoldsItsRights) {
    struct Case {
        const char *line;
        bool rights;          // sysop and console right
        const char *picked;   // the entry's label, or null
    };
    const Case cases[] = {
        {"a", false, "Your account"},       {"  W  ", false, "Who is on"},
        {"G", false, "Goodbye (log off)"},  {"goodbye", false, "Goodbye (log off)"},
        {"v r l", true, "Rate console"},    {"V", false, nullptr},
        {"h", false, "Hello"},              {"H", true, "Hello"},
        {"", true, nullptr},                {"   ", true, nullptr},
        {"x", true, nullptr},               {"\x1b[A", true, nullptr},
    };
    for (const Case &c : cases) {
        const SessionRecord session = session_with(c.rights ? SESSION_FLAG_SYSOP : 0);
        const AccountRecord account = account_with(c.rights ? ACCOUNT_FLAG_RATE_CONSOLE : 0);
        const MenuEntry *entry = menu_command(c.line, kEntries, session, account);
        EXPECT_EQ(entry ? entry->label : "(none)", c.picked ? c.picked : "(none)") << c.line;
    }
}

TEST(HostMenu, ModuleEntriesComeBeforeGoodbyeAndNameTheirModule) {
    ASSERT_EQ(kEntries.size(), 5u);
    EXPECT_EQ(kEntries[2].command, MenuCommand::module);
    EXPECT_EQ(kEntries[2].module, "RATES");
    EXPECT_EQ(kEntries[3].module, "HELLO");
    EXPECT_EQ(kEntries[4].command, MenuCommand::log_off);
    // No module takes a key of the host's own commands.
    std::string host_keys;
    for (const MenuEntry &entry : kEntries)
        if (entry.command != MenuCommand::module) host_keys += entry.key;
    EXPECT_EQ(host_keys, HOST_MENU_KEYS);
}

TEST(HostMenu, OffersAnEntryOnlyWithAllItsRights) {
    const std::string plain = host_menu_text(kEntries, session_with(0), account_with(0));
    EXPECT_EQ(plain.find("Rate console"), std::string::npos);
    EXPECT_NE(plain.find("Choice (A, W, H, G): "), std::string::npos);
    const std::string sysop_only =
        host_menu_text(kEntries, session_with(SESSION_FLAG_SYSOP), account_with(0));
    EXPECT_EQ(sysop_only.find("Rate console"), std::string::npos);
    const std::string console_only =
        host_menu_text(kEntries, session_with(0), account_with(ACCOUNT_FLAG_RATE_CONSOLE));
    EXPECT_EQ(console_only.find("Rate console"), std::string::npos);
    const std::string both =
        host_menu_text(kEntries, session_with(SESSION_FLAG_SYSOP), account_with(ACCOUNT_FLAG_RATE_CONSOLE));
    EXPECT_NE(both.find("Rate console"), std::string::npos);
    EXPECT_NE(both.find("Choice (A, W, V, H, G): "), std::string::npos);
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
    AccountView view{"ANNA", "USER", 990, false, 12};
    const std::string text = account_text(view);
    EXPECT_NE(text.find("Balance:  990 credits"), std::string::npos);
    EXPECT_NE(text.find("48 credits per minute (12 every 15 seconds)"), std::string::npos);
    view.tick_charge.reset();
    view.post_paid = true;
    EXPECT_NE(account_text(view).find("not charged yet"), std::string::npos);
    EXPECT_NE(account_text(view).find("USER (post-paid)"), std::string::npos);
}

}  // namespace
}  // namespace bbshost
