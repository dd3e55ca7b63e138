// host_menu.cpp - the host menu's table and texts.
#include "bbshost/net/host_menu.h"

#include <fmt/format.h>

#include "bbshost/accounts/account_logon.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/messages/announced_price.h"

namespace bbshost {

namespace {

constexpr std::size_t kShownUserId = USER_ID_SIZE - 1;
constexpr std::size_t kShownClass = CLASS_NAME_SIZE - 1;

char first_letter(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0;
    char c = line[start];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c;
}

}  // namespace

const std::vector<MenuEntry> &host_menu_entries() {
    static const std::vector<MenuEntry> entries = {
        {'A', MenuCommand::account, "Your account", false},
        {'P', MenuCommand::prices, "Prices on this line this week", false},
        {'W', MenuCommand::who, "Who is on", false},
        {'V', MenuCommand::console, "VELKO rate console", true},
        {'G', MenuCommand::log_off, "Goodbye (log off)", false},
    };
    return entries;
}

std::optional<MenuCommand> menu_command(std::string_view line, bool console, bool prices) {
    const char key = first_letter(line);
    for (const MenuEntry &entry : host_menu_entries())
        if (entry.key == key && (console || !entry.console_only) && (prices || entry.command != MenuCommand::prices))
            return entry.command;
    return std::nullopt;
}

std::string host_menu_text(bool console, bool prices) {
    std::string text = "\n\x1b[1;36mHost menu\x1b[0m\n";
    std::string keys;
    for (const MenuEntry &entry : host_menu_entries()) {
        if (entry.console_only && !console) continue;
        if (entry.command == MenuCommand::prices && !prices) continue;
        text += fmt::format("  \x1b[1;33m{}\x1b[0m  {}\n", entry.key, entry.label);
        keys += keys.empty() ? std::string(1, entry.key) : fmt::format(", {}", entry.key);
    }
    text += fmt::format("\nChoice ({}): ", keys);
    return text;
}

bool may_enter_console(const SessionRecord &session, const AccountRecord &account) {
    return (session.flags & SESSION_FLAG_SYSOP) != 0 && (account.flags & ACCOUNT_FLAG_RATE_CONSOLE) != 0;
}

std::string account_text(const AccountView &view) {
    std::string charge;
    // Before the first charge: the price the module announced at logon for
    // the user's line, when it announced one.
    std::optional<int64_t> announced;
    if (!view.tick_charge)
        if (std::optional<int16_t> channel = other_channel_of(view.user_id, -1)) announced = announced_price(*channel);
    if (!view.tick_charge && announced)
        charge = fmt::format("{} credits per minute (as announced at logon)", *announced);
    else if (!view.tick_charge)
        charge = "not charged yet (charges come every 15 seconds)";
    else
        charge = fmt::format("{} credits per minute ({} every 15 seconds)", int64_t(*view.tick_charge) * 4,
                             *view.tick_charge);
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

std::string who_text(const std::vector<WhoRow> &rows) {
    std::string text = "\n\x1b[1;36mWho is on\x1b[0m\n  Channel  Group  User id                        Class\n";
    for (const WhoRow &row : rows)
        text += fmt::format("  {:>7}  {:>5}  {:<29}  {}\n", row.channel, row.group,
                            terminal_safe(row.user_id, kShownUserId), terminal_safe(row.class_name, kShownClass));
    text += fmt::format("  {} caller{} on.\n", rows.size(), rows.size() == 1 ? "" : "s");
    return text;
}

}  // namespace bbshost
