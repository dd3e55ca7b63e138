// host_menu.h - the host's own menu, which a caller reaches after logon and
// returns to when leaving a module: its commands as a table, and the texts of
// the account and who-is-on views.
//
//   A  Account       user id, class, balance, the charge per minute now (before
//                    the first charge, the price announced at logon)
//                    and, when a module announced the line's price plan,
//                    the price now and the next change
//   P  Prices        the price on this line now and through the week ahead;
//                    offered only when a price plan is kept for the line
//   W  Who is on     channel, group, user id and class of every caller on
//   ...              one entry per started module whose description has a
//                    [menu]: its key and label, offered only to callers with
//                    every access right it names ("sysop": SESSION_FLAG_SYSOP,
//                    "console": ACCOUNT_FLAG_RATE_CONSOLE), in module order
//   G  Goodbye       log off
// The first word of a line picks the command (case does not matter); for a
// module's entry the whole line goes to the module, so "v r l" can act on the
// words after the key at once. An empty line or an unknown word shows the
// menu again.
//
// Every user id and class name shown goes through terminal_safe, so nothing a
// user typed can send control sequences to another caller's screen. Texts end
// lines with '\n' (the telnet layer sends CR LF).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/host_session.h"
#include "bbshost/messages/module_description.h"

namespace bbshost {

enum class MenuCommand { account, prices, who, module, log_off };

struct MenuEntry {
    char key = 0;                     // upper case
    MenuCommand command = MenuCommand::account;
    std::string label;
    std::string module;               // MenuCommand::module: the module entered
    std::vector<AccessRight> rights;  // all needed to see and use it; none: every caller
    bool needs_price_plan = false;    // offered only on a line with a price plan kept
};

// A module's name and its menu entry, as its description declares it.
struct ModuleMenu {
    std::string module;
    MenuDeclaration entry;
};

// The menu's commands, in the order shown: the host's own, with an entry for
// each of MODULES before Goodbye.
std::vector<MenuEntry> host_menu_entries(const std::vector<ModuleMenu> &modules);

// The menu entries of the started modules (module_registry.h), in module
// order: each one whose registered description has a [menu].
std::vector<ModuleMenu> started_module_menus();

// What decides which entries a caller is offered: the caller's session and
// account records, and whether a price plan is kept for the caller's line.
struct MenuUser {
    const SessionRecord &session;
    const AccountRecord &account;
    bool price_plan = false;
};

// True when USER holds every right ENTRY needs (and, for an entry that needs
// one, has a price plan kept for the line).
bool may_use(const MenuEntry &entry, const MenuUser &user);

// The entry of ENTRIES that LINE's first word picks for USER; null for an
// empty line or a word that names no entry open to the user.
const MenuEntry *menu_command(std::string_view line, const std::vector<MenuEntry> &entries, const MenuUser &user);

// The menu of the entries open to USER, and its prompt.
std::string host_menu_text(const std::vector<MenuEntry> &entries, const MenuUser &user);
// The prompt alone, after a blank line: "Choice (A, P, W, G): ".
std::string host_menu_prompt(const std::vector<MenuEntry> &entries, const MenuUser &user);

// What the account view shows.
struct AccountView {
    std::string user_id;
    std::string class_name;
    int64_t balance = 0;
    bool post_paid = false;                // the class may run the balance below zero
    std::optional<int32_t> tick_charge;    // the last 15-second charge, if any yet
    std::string price_plan;                // the price now and the next change, if known
};
std::string account_text(const AccountView &view);

// One caller on the who-is-on list.
struct WhoRow {
    int16_t channel = 0;
    int16_t group = 0;
    std::string user_id;
    std::string class_name;
};
// The list fits 64 columns; on a narrower window (COLUMNS) the user id
// column is as wide as the longest user id shown.
std::string who_text(const std::vector<WhoRow> &rows, int columns = 80);

}  // namespace bbshost
