// host_menu_test.cpp - the host menu's commands and the texts it shows other
// callers.
#include "bbshost/net/host_menu.h"
#include "bbshost/net/word_wrap.h"

#include <gtest/gtest.h>

namespace bbshost {
namespace {

// A module entry like the shipped one (both rights) and one open to all.
const std::vector<MenuEntry> kEntries = host_menu_entries({
    {"RATES", {'V', "Rate console", {AccessRight::sysop, AccessRight::console}, 1}},
    {"HELLO", {'H', "Hello", {}, 1}},
});

// The records of the user the menu is offered to; they live here so that a
// MenuUser may refer to them.
SessionRecord session_record{};
AccountRecord account_record{};

// A user with SESSION_FLAGS and ACCOUNT_FLAGS, and a price plan kept or not.
MenuUser user_with(int16_t session_flags, uint8_t account_flags, bool price_plan = false) {
    // Both records are cleared first so that no flag survives from an earlier call. The records
    // are shared, so a new call also changes what a MenuUser made before it refers to; use each
    // one before making the next.
    session_record = {};
    session_record.flags = session_flags;
    account_record = {};
    account_record.flags = account_flags;
    return {session_record, account_record, price_plan};
}

TEST(HostMenu, PicksEntryByFirstWordWhenTheUserHoldsItsRights) {
    struct Case {
        const char *line;
        bool rights;          // sysop and console right
        const char *picked;   // the entry's label, or null
    };
    // Blanks around the word are skipped, letter case does not matter, and a whole word such as
    // "goodbye" picks the entry with key G. In "v r l" only the first word chooses; the rest does
    // not stop the match. "V" without the rights gives null, just like the unknown key "x".
    const Case cases[] = {
        {"a", false, "Your account"},       {"  W  ", false, "Who is on"},
        {"G", false, "Goodbye (log off)"},  {"goodbye", false, "Goodbye (log off)"},
        {"v r l", true, "Rate console"},    {"V", false, nullptr},
        {"h", false, "Hello"},              {"H", true, "Hello"},
        {"", true, nullptr},                {"   ", true, nullptr},
        {"x", true, nullptr},               {"\x1b[A", true, nullptr},
    };
    for (const Case &c : cases) {
        const MenuUser user = user_with(c.rights ? SESSION_FLAG_SYSOP : 0, c.rights ? ACCOUNT_FLAG_RATE_CONSOLE : 0);
        const MenuEntry *entry = menu_command(c.line, kEntries, user);
        // Null on either side becomes "(none)", so a line that picks nothing is compared and
        // printed like the others and a null entry is never dereferenced.
        EXPECT_EQ(entry ? entry->label : "(none)", c.picked ? c.picked : "(none)") << c.line;
    }
}

TEST(HostMenu, ModuleEntriesComeBeforeGoodbyeAndNameTheirModule) {
    // Six is the host's four entries (account, prices, who, log off) plus the two modules. Prices
    // is in the list even though a user may not be offered it. The modules keep the order they
    // were given in, at 3 and 4, and log off stays last.
    ASSERT_EQ(kEntries.size(), 6u);
    EXPECT_EQ(kEntries[3].command, MenuCommand::module);
    EXPECT_EQ(kEntries[3].module, "RATES");
    EXPECT_EQ(kEntries[4].module, "HELLO");
    EXPECT_EQ(kEntries[5].command, MenuCommand::log_off);
    // No module takes a key of the host's own commands.
    std::string host_keys;
    // The keys are joined in menu order, so the comparison also fails when HOST_MENU_KEYS holds
    // the same letters in another order.
    for (const MenuEntry &entry : kEntries)
        if (entry.command != MenuCommand::module) host_keys += entry.key;
    EXPECT_EQ(host_keys, HOST_MENU_KEYS);
}

// The two rights come from different records, sysop from the session flags and console from the
// account flags, so each is tried alone before both. An entry that is not offered must also lose
// its key in the prompt: V is absent from "A, W, H, G". HELLO asks for no right and stays in both
// prompts.
TEST(HostMenu, OffersAnEntryOnlyWithAllItsRights) {
    const std::string plain = host_menu_text(kEntries, user_with(0, 0));
    EXPECT_EQ(plain.find("Rate console"), std::string::npos);
    EXPECT_NE(plain.find("Choice (A, W, H, G): "), std::string::npos);
    const std::string sysop_only = host_menu_text(kEntries, user_with(SESSION_FLAG_SYSOP, 0));
    EXPECT_EQ(sysop_only.find("Rate console"), std::string::npos);
    const std::string console_only = host_menu_text(kEntries, user_with(0, ACCOUNT_FLAG_RATE_CONSOLE));
    EXPECT_EQ(console_only.find("Rate console"), std::string::npos);
    const std::string both = host_menu_text(kEntries, user_with(SESSION_FLAG_SYSOP, ACCOUNT_FLAG_RATE_CONSOLE));
    EXPECT_NE(both.find("Rate console"), std::string::npos);
    EXPECT_NE(both.find("Choice (A, W, V, H, G): "), std::string::npos);
}

TEST(HostMenu, WhoListCarriesNoControlSequences) {
    // The literal is split after \x07 because a hex escape takes as many hex digits as follow, and
    // the A of "ASS" would be one.
    const std::string text = who_text({{3, 1, "ev\x1b[2Jil", "CL\x07" "ASS"}, {4, 2, "BOB", "USER"}});
    // One control byte becomes one '?'; the printable "[2J" behind it stays as harmless text.
    EXPECT_NE(text.find("ev?[2Jil"), std::string::npos);
    EXPECT_NE(text.find("CL?ASS"), std::string::npos);
    EXPECT_NE(text.find("BOB"), std::string::npos);
    EXPECT_NE(text.find("2 callers on."), std::string::npos);
    // Only the host's own colour sequences, none from the rows.
    EXPECT_EQ(text.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
}

TEST(HostMenu, WhoListFitsTheWindow) {
    const std::vector<WhoRow> rows = {{0, 1, "Anna", "NORMAL"}, {12, 2, "SYSOP", "SYSOP"}};
    struct Case {
        int columns;
        const char *header;
        const char *row;
    };
    const Case cases[] = {
        {80, "  Channel  Group  User id                        Class\n",
         "       12      2  SYSOP                          SYSOP\n"},
        {132, "  Channel  Group  User id                        Class\n",
         "        0      1  Anna                           NORMAL\n"},
        // Narrower than the full list: the user id column as wide as the
        // longest id shown, "User id" at least.
        {40, "  Channel  Group  User id  Class\n", "        0      1  Anna     NORMAL\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string text = who_text(rows, c.columns);
        EXPECT_NE(text.find(c.header), std::string::npos) << text;
        EXPECT_NE(text.find(c.row), std::string::npos) << text;
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start = end + 1))
            EXPECT_LE(visible_width(std::string_view(text).substr(start, end - start)), c.columns);
    }
}

TEST(HostMenu, ThePromptAloneEndsTheMenuToo) {
    const MenuUser user = user_with(0, 0);
    const std::string prompt = host_menu_prompt(kEntries, user);
    EXPECT_EQ(prompt, "\nChoice (A, W, H, G): ");
    const std::string menu = host_menu_text(kEntries, user);
    EXPECT_TRUE(menu.ends_with(prompt)) << menu;
}

TEST(HostMenu, AccountShowsChargePerMinute) {
    // A charge of 12 every 15 seconds falls four times a minute, hence 48 credits per minute.
    AccountView view{"ANNA", "USER", 990, false, 12, ""};
    const std::string text = account_text(view);
    EXPECT_NE(text.find("Balance:  990 credits"), std::string::npos);
    EXPECT_NE(text.find("48 credits per minute (12 every 15 seconds)"), std::string::npos);
    // The charge is optional: without a value the text says "not charged yet" and shows no figure.
    view.tick_charge.reset();
    view.post_paid = true;
    EXPECT_NE(account_text(view).find("not charged yet"), std::string::npos);
    EXPECT_NE(account_text(view).find("USER (post-paid)"), std::string::npos);
    // An empty price plan leaves out the whole line, label included.
    EXPECT_EQ(account_text(view).find("Price:"), std::string::npos);
    view.price_plan = "20 credits per minute until 18:00, then 12.";
    EXPECT_NE(account_text(view).find("  Price:    20 credits per minute until 18:00, then 12.\n"), std::string::npos);
}

TEST(HostMenu, OffersPricesOnlyForALineWithAPricePlan) {
    struct Case {
        const char *line;
        bool rights;
        bool price_plan;
        bool picked;  // the prices entry
    };
    // The price plan alone decides: rights without a plan do not bring up the entry, and a plan
    // without rights is enough.
    const Case cases[] = {
        {"p", false, false, false},
        {"P", false, true, true},
        {"prices", true, true, true},
        {"p", true, false, false},
    };
    for (const Case &c : cases) {
        const MenuUser user =
            user_with(c.rights ? SESSION_FLAG_SYSOP : 0, c.rights ? ACCOUNT_FLAG_RATE_CONSOLE : 0, c.price_plan);
        const MenuEntry *entry = menu_command(c.line, kEntries, user);
        // The null test comes first because a line without a match has no command to read. A
        // different entry counts as not picked too.
        EXPECT_EQ(entry != nullptr && entry->command == MenuCommand::prices, c.picked) << c.line;
    }
    // P stands between A and W whether or not the module V is offered.
    EXPECT_NE(host_menu_text(kEntries, user_with(0, 0, true)).find("Choice (A, P, W, H, G): "), std::string::npos);
    EXPECT_EQ(host_menu_text(kEntries, user_with(0, 0, false)).find("Prices"), std::string::npos);
    EXPECT_NE(host_menu_text(kEntries, user_with(SESSION_FLAG_SYSOP, ACCOUNT_FLAG_RATE_CONSOLE, true))
                  .find("Choice (A, P, W, V, H, G): "),
              std::string::npos);
}

}  // namespace
}  // namespace bbshost
