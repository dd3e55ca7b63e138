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
//   V  VELKO console the module's sysop console; offered only to sysops with
//                    both access bits (SESSION_FLAG_SYSOP and
//                    ACCOUNT_FLAG_RATE_CONSOLE)
//   G  Goodbye       log off
// The first word of a line picks the command (case does not matter); for V
// the whole line goes to the module, so "v r l" shows the rate list at once.
// An empty line or an unknown word shows the menu again.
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

#include "velko/host/session.h"

namespace bbshost {

enum class MenuCommand { account, prices, who, console, log_off };

struct MenuEntry {
    char key;             // upper case
    MenuCommand command;
    std::string_view label;
    bool console_only;    // offered only to users who may enter the console
};

// The menu's commands, in the order shown.
const std::vector<MenuEntry> &host_menu_entries();

// The command LINE's first word picks, for a user who may (CONSOLE true) or
// may not enter the console, and whose line has (PRICES true) or has no price
// plan; nothing for an empty line or a word that names no command open to the
// user.
std::optional<MenuCommand> menu_command(std::string_view line, bool console, bool prices = false);

// The menu and its prompt.
std::string host_menu_text(bool console, bool prices = false);

// True when the user of SESSION and ACCOUNT may enter the VELKO console.
bool may_enter_console(const SessionRecord &session, const AccountRecord &account);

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
std::string who_text(const std::vector<WhoRow> &rows);

}  // namespace bbshost
