// host_menu.cpp - the host menu's table and texts.
#include "bbshost/net/host_menu.h"

#include <fmt/format.h>

#include <algorithm>

#include "bbshost/accounts/account_logon.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/messages/announced_price.h"
#include "bbshost/modules/module_registry.h"

namespace bbshost {

namespace {

// One less than the field sizes, leaving out the place of the closing NUL.
constexpr std::size_t kShownUserId = USER_ID_SIZE - 1;
constexpr std::size_t kShownClass = CLASS_NAME_SIZE - 1;

// Only the first character after blanks counts, so "  who" and "W" both give 'W'. Folding is for
// ASCII letters only, whatever the locale; a blank line gives 0, which is none of the host's own
// keys.
char first_letter(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0;
    char c = line[start];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

}  // namespace

// The order matters twice: host_menu_text prints the entries as they stand here, and menu_command
// takes the first usable match. Only the prices entry depends on a price plan.
std::vector<MenuEntry> host_menu_entries(const std::vector<ModuleMenu> &modules) {
    // The host's own keys are HOST_MENU_KEYS, which no module's entry takes.
    std::vector<MenuEntry> entries = {
        {'A', MenuCommand::account, "Your account", {}, {}, false},
        {'P', MenuCommand::prices, "Prices on this line this week", {}, {}, true},
        {'W', MenuCommand::who, "Who is on", {}, {}, false},
    };
    for (const ModuleMenu &menu : modules)
        entries.push_back({menu.entry.key, MenuCommand::module, menu.entry.label, menu.module, menu.entry.rights, false});
    entries.push_back({'G', MenuCommand::log_off, "Goodbye (log off)", {}, {}, false});
    return entries;
}

// A module with no description, or with none of its own menu in it, is left out; the others keep
// the order of module_names().
std::vector<ModuleMenu> started_module_menus() {
    std::vector<ModuleMenu> menus;
    for (const std::string &name : module_names()) {
        const ModuleDescription *description = find_module_description(name + ".MDF");
        if (description != nullptr && description->menu) menus.push_back({name, *description->menu});
    }
    return menus;
}

// Every listed right must be held, so an entry with none is open to all, apart from the price plan
// test. The sysop right is read from the session's flags, any other right from the account's rate
// console flag.
bool may_use(const MenuEntry &entry, const MenuUser &user) {
    if (entry.needs_price_plan && !user.price_plan) return false;
    for (AccessRight right : entry.rights) {
        const bool held = right == AccessRight::sysop ? (user.session.flags & SESSION_FLAG_SYSOP) != 0
                                                      : (user.account.flags & ACCOUNT_FLAG_RATE_CONSOLE) != 0;
        if (!held) return false;
    }
    return true;
}

// The result points into entries, which must stay alive and unchanged while it is used. Null
// stands for a blank line, an unknown key and an entry the user may not use alike, so the caller
// is not told that a hidden entry exists.
const MenuEntry *menu_command(std::string_view line, const std::vector<MenuEntry> &entries, const MenuUser &user) {
    const char key = first_letter(line);
    for (const MenuEntry &entry : entries)
        if (entry.key == key && may_use(entry, user)) return &entry;
    return nullptr;
}

std::string host_menu_text(const std::vector<MenuEntry> &entries, const MenuUser &user) {
    std::string text = "\n\x1b[1;36mHost menu\x1b[0m\n";
    for (const MenuEntry &entry : entries) {
        if (!may_use(entry, user)) continue;
        text += fmt::format("  \x1b[1;33m{}\x1b[0m  {}\n", entry.key, terminal_safe(entry.label, entry.label.size()));
    }
    return text + host_menu_prompt(entries, user);
}

std::string host_menu_prompt(const std::vector<MenuEntry> &entries, const MenuUser &user) {
    std::string keys;
    for (const MenuEntry &entry : entries) {
        if (!may_use(entry, user)) continue;
        keys += keys.empty() ? std::string(1, entry.key) : fmt::format(", {}", entry.key);
    }
    return fmt::format("\nChoice ({}): ", keys);
}

// A charge already made wins over an announced price, and with neither the text says so. Four
// ticks of 15 seconds make a minute: a tick charge of 25 shows as 100 credits per minute,
// multiplied in 64 bits so that a large charge does not overflow.
std::string account_text(const AccountView &view) {
    std::string charge;
    // Before the first charge: the price the module announced at logon for
    // the user's line, when it announced one.
    std::optional<int64_t> announced;
    // Channels count from 0, so -1 excludes none of them and the search can find the user's own
    // channel.
    if (!view.tick_charge)
        if (std::optional<int16_t> channel = other_channel_of(view.user_id, -1)) announced = announced_price(*channel);
    if (!view.tick_charge && announced)
        charge = fmt::format("{} credits per minute (as announced at logon)", *announced);
    else if (!view.tick_charge)
        charge = "not charged yet (charges come every 15 seconds)";
    else
        charge = fmt::format("{} credits per minute ({} every 15 seconds)", int64_t(*view.tick_charge) * 4,
                             *view.tick_charge);
    // The price line brings its own line end, so without a price plan it vanishes whole and leaves
    // no empty line.
    return fmt::format(
        "\n\x1b[1;36mYour account\x1b[0m\n"
        "  User id:  {}\n"
        "  Class:    {}{}\n"
        "  Balance:  {} credits\n"
        "  Charge:   {}\n{}",
        terminal_safe(view.user_id, kShownUserId), terminal_safe(view.class_name, kShownClass),
        view.post_paid ? " (post-paid)" : "", view.balance, charge,
        view.price_plan.empty() ? std::string() : fmt::format("  Price:    {}\n", view.price_plan));
}

std::string who_text(const std::vector<WhoRow> &rows, int columns) {
    // Channel, group, user id and class with their margins: 18 columns
    // besides the user id's and the class's.
    std::size_t id_width = 29;
    if (columns < 18 + int(id_width + kShownClass)) {
        id_width = 7;  // "User id"
        for (const WhoRow &row : rows) id_width = std::max(id_width, terminal_safe(row.user_id, kShownUserId).size());
    }
    std::string text =
        fmt::format("\n\x1b[1;36mWho is on\x1b[0m\n  Channel  Group  {:<{}}  Class\n", "User id", id_width);
    for (const WhoRow &row : rows)
        text += fmt::format("  {:>7}  {:>5}  {:<{}}  {}\n", row.channel, row.group,
                            terminal_safe(row.user_id, kShownUserId), id_width,
                            terminal_safe(row.class_name, kShownClass));
    text += fmt::format("  {} caller{} on.\n", rows.size(), rows.size() == 1 ? "" : "s");
    return text;
}

}  // namespace bbshost
