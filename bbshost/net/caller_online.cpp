// caller_online.cpp - a logged-on caller: the host's menu, the account and
// who-is-on views, lines to the module, and idle logoff.
#include <fmt/format.h>

#include <cstring>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/net/caller.h"
#include "bbshost/net/host_menu.h"
#include "bbshost/net/net_server.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/prices/price_plan_text.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

namespace {

// Stops at the NUL or at SIZE, whichever comes first, so a name that fills its field with no NUL
// is copied whole and nothing past the field is read.
std::string record_text(const char *text, std::size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

void Caller::online_line(const std::string &line) {
    if (!valid_channel(channel_)) return;
    if (pager_.more() && session_of(channel_).status == SESSION_MENU) {
        page_line(line);
        return;
    }
    switch (session_of(channel_).status) {
    case SESSION_MENU:
        menu_line(line);
        break;
    case SESSION_IN_MODULE:
        menu_shown_ = false;
        server_.host().module_line(channel_, line);
        after_module_call();
        break;
    default:
        // In a form (keys, not lines) or leaving: nothing to do with a line.
        break;
    }
}

void Caller::menu_line(const std::string &line) {
    const std::vector<MenuEntry> entries = host_menu_entries(started_module_menus());
    const MenuEntry *entry = menu_command(line, entries, menu_user());
    if (entry == nullptr) {
        if (line.find_first_not_of(' ') != std::string::npos) say("\nThat is not a choice here.\n");
        show_menu();
        return;
    }
    switch (entry->command) {
    case MenuCommand::account:
        show_account();
        show_menu();
        break;
    case MenuCommand::prices:
        if (const PricePlan *plan = price_plan_book().plan_of(channel_))
            show_paged(price_plan_view(plan, plan->minute_of(plan_clock_now()), screen_columns()));
        else
            show_paged(price_plan_view(nullptr, 0));
        break;
    case MenuCommand::who:
        show_who();
        break;
    case MenuCommand::module:
        enter_module(*entry, line);
        break;
    case MenuCommand::log_off:
        leave(fmt::format("\nGoodbye, {}. Thank you for calling.\n", user_id_), "logoff");
        break;
    }
}

// Reads the channel's records afresh, so a typed key is judged by the rights held now, not by
// those held when the menu was printed. It does not check the channel itself: online_line and
// show_menu do so first.
MenuUser Caller::menu_user() const {
    return {session_of(channel_), account_record_of(channel_), price_plan_book().plan_of(channel_) != nullptr};
}

void Caller::show_menu() {
    if (!valid_channel(channel_)) return;
    pager_.stop();
    say(host_menu_text(host_menu_entries(started_module_menus()), menu_user()));
    menu_shown_ = true;
}

void Caller::show_menu_prompt() {
    if (!valid_channel(channel_)) return;
    say(host_menu_prompt(host_menu_entries(started_module_menus()), menu_user()));
    menu_shown_ = true;
}

void Caller::show_paged(const std::string &text) {
    // Broken for the window first, so that a page counts screen lines.
    WordWrap wrap;
    pager_.start(wrap.wrap(ansi_ ? text : plain_.filter(text), screen_columns()), screen_rows());
    show_page();
}

void Caller::show_page() {
    say(pager_.next_page());
    if (pager_.more()) {
        say(TextPager::more_prompt);
        return;
    }
    // The table stays on the screen: the menu's prompt alone comes after it.
    show_menu_prompt();
}

void Caller::page_line(const std::string &line) {
    if (TextPager::stops(line)) {
        pager_.stop();
        show_menu_prompt();
        return;
    }
    show_page();
}

void Caller::show_account() {
    const AccountRecord &record = account_record_of(channel_);
    AccountView view;
    view.user_id = user_id_;
    view.class_name = record_text(record.class_name, sizeof record.class_name);
    try {
        if (const std::optional<Account> account = server_.host().accounts().find(user_id_))
            view.balance = account->balance;
    } catch (const std::exception &) {
        // host.db held by another process past the wait: asked again later.
        say("\nYour account cannot be read just now. Please try again in a moment.\n");
        return;
    }
    if (const HostClassRecord *cls = find_class(view.class_name.c_str()))
        view.post_paid = (cls->flags & CLASS_FLAG_POST_PAID) != 0;
    view.tick_charge = last_charge(channel_);
    if (const PricePlan *plan = price_plan_book().plan_of(channel_))
        view.price_plan = price_sentence(*plan, plan->minute_of(plan_clock_now()));
    say(account_text(view));
}

void Caller::show_who() {
    std::vector<WhoRow> rows;
    for (int16_t c = 0; c < channel_count; ++c) {
        const SessionRecord &session = session_of(c);
        if (!is_logged_on(session.status)) continue;
        const AccountRecord &record = account_record_of(c);
        rows.push_back({c, channel_groups[c], record_text(record.user_id, sizeof record.user_id),
                        record_text(record.class_name, sizeof record.class_name)});
    }
    show_paged(who_text(rows, screen_columns()));
}

void Caller::enter_module(const MenuEntry &entry, const std::string &line) {
    menu_shown_ = false;
    // The whole line goes in: the module takes its first word as the key
    // that brought the caller there and may act on the words after it.
    const int16_t result = server_.host().enter_module(channel_, entry.module, line);
    // Only a negative result is a refusal. Zero or more goes on to after_module_call, which also
    // covers a module that has let the caller go again already.
    if (result < 0) {
        say(fmt::format("\n{} is not available.\n", terminal_safe(entry.label, entry.label.size())));
        show_menu();
        return;
    }
    after_module_call();
}

void Caller::after_module_call() {
    if (leaving() || !valid_channel(channel_)) return;
    if (waits_for_commit()) {
        after_commit([](Caller &caller) { caller.after_module_call(); });
        return;
    }
    // What the module printed without sending (its last words before it
    // let the caller go) goes out before the host's menu.
    flush_pending_output(channel_);
    if (session_of(channel_).status == SESSION_MENU && !menu_shown_) show_menu();
}

// The timer runs from the last input, not from now, and newer input need not move it. With a limit
// of 300 seconds and input at 1,000,000 ms it is due at 1,300,000; if last_input_ms_ has become
// 1,200,000 by then, check_idle arms it again for 1,500,000. A limit of zero or less turns idle
// logoff off.
void Caller::arm_idle_timer() {
    const int idle = server_.options().limits.idle_timeout;
    if (idle <= 0 || leaving()) return;
    // Widened before the multiplication: in a 32-bit int, a limit of 2,147,484 seconds would
    // already overflow.
    const int64_t due = last_input_ms_ + int64_t(idle) * 1000;
    idle_timer_ = server_.timers().add(due - RealTimers::now_ms(), [this] {
        // Zeroed before check_idle, which may arm a new timer; zeroing afterwards would lose the
        // new id.
        idle_timer_ = 0;
        check_idle();
    });
}

void Caller::idle_limit_changed() {
    if (phase_ != Phase::online) return;
    if (idle_timer_ != 0) server_.timers().cancel(idle_timer_);
    idle_timer_ = 0;
    arm_idle_timer();
}

void Caller::check_idle() {
    if (leaving()) return;
    const int idle = server_.options().limits.idle_timeout;
    if (RealTimers::now_ms() - last_input_ms_ >= int64_t(idle) * 1000) {
        leave(fmt::format("\n\nNothing typed for {} second{}: you are logged off. Goodbye.\n", idle,
                          idle == 1 ? "" : "s"),
              "idle logoff");
        return;
    }
    arm_idle_timer();
}

}  // namespace bbshost
