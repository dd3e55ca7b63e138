// console_actions.cpp - the sysop's actions from the web console
// (console_actions.h).
#include "bbshost/console/console_actions.h"

#include <fmt/format.h>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/password.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/audit/audit_journal.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

// A value as the journal writes text: in double quotes, '"' and '\' escaped.
std::string journal_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string record_of(std::string_view user_id) { return fmt::format("user_id={}", journal_text(user_id)); }

ActionResult no_account(std::string_view user_id) {
    return {ActionOutcome::not_found, fmt::format("no account {}", journal_text(user_id)), {}, {}, {}};
}

}  // namespace

void write_console_audit(Database &db, std::string_view now, std::string_view who, std::string_view file,
                         std::string_view record, std::string_view action, std::optional<std::string> old_value,
                         std::optional<std::string> new_value) {
    db.will_write();
    sql::Statement insert(db.handle(), fmt::format("INSERT INTO main.{} (time, who, channel, file, record, action, "
                                                   "old_value, new_value) VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6, ?7)",
                                                   AUDIT_TABLE));
    insert.bind(1, now).bind(2, who).bind(3, file).bind(4, record).bind(5, action);
    if (old_value) insert.bind(6, *old_value); else insert.bind_null(6);
    if (new_value) insert.bind(7, *new_value); else insert.bind_null(7);
    insert.run();
}

ActionResult log_caller_off(const ActionContext &context, int16_t channel, std::string_view message) {
    if (!valid_channel(channel) || !is_logged_on(session_of(channel).status))
        return {ActionOutcome::not_found, fmt::format("nobody is logged on to channel {}", channel), {}, {}, {}};
    const std::string user = user_id_of(channel);
    const std::string said(message.substr(0, kMostMessage));
    write_console_audit(context.database, context.now, context.who, "sessions_on", fmt::format("channel={}", channel),
                        "delete", fmt::format("user_id={}", journal_text(user)),
                        fmt::format("logged off by the sysop, told {}", journal_text(said)));
    tell_and_disconnect(channel, fmt::format("\r\n\r\n{}\r\n", said.empty() ? "The sysop has ended your call." : said));
    deliver_queued();
    return {ActionOutcome::done, {}, {}, {}, user};
}

ActionResult credit_account(const ActionContext &context, std::string_view user_id, int64_t amount) {
    const std::optional<Account> before = context.accounts.find(user_id);
    if (!before) return no_account(user_id);
    sql::WriteScope change(context.database, "console_credit");
    CreditResult result;
    try {
        result = context.accounts.credit_checked(before->user_id, amount, context.now, false);
    } catch (const AccountError &e) {
        return {ActionOutcome::refused, e.what(), {}, {}, before->user_id};
    }
    if (result.outcome == CreditOutcome::no_account) return no_account(user_id);
    if (result.outcome == CreditOutcome::below_zero)
        return {ActionOutcome::refused,
                fmt::format("a debit of {} would take the balance {} below zero", -amount, result.balance),
                result.balance, {}, before->user_id};
    write_console_audit(context.database, context.now, context.who, "accounts", record_of(before->user_id), "update",
                        fmt::format("balance={}", result.balance - amount), fmt::format("balance={}", result.balance));
    change.release();
    return {ActionOutcome::done, {}, result.balance, {}, before->user_id};
}

ActionResult lock_account(const ActionContext &context, std::string_view user_id, std::string_view reason) {
    const std::optional<Account> account = context.accounts.find(user_id);
    if (!account) return no_account(user_id);
    const std::string why(reason.substr(0, kMostMessage));
    sql::WriteScope change(context.database, "console_lock");
    const std::optional<AccountLock> before = context.accounts.lock_of(account->user_id);
    context.accounts.lock(account->user_id, why, context.now);
    write_console_audit(context.database, context.now, context.who, "account_locks", record_of(account->user_id),
                        before ? "update" : "insert",
                        before ? std::optional<std::string>(fmt::format("reason={}", journal_text(before->reason)))
                               : std::nullopt,
                        fmt::format("reason={} since={}", journal_text(why), journal_text(context.now)));
    change.release();
    return {ActionOutcome::done, {}, {}, {}, account->user_id};
}

ActionResult unlock_account(const ActionContext &context, std::string_view user_id) {
    const std::optional<Account> account = context.accounts.find(user_id);
    if (!account) return no_account(user_id);
    sql::WriteScope change(context.database, "console_unlock");
    const std::optional<AccountLock> before = context.accounts.lock_of(account->user_id);
    if (!before || !context.accounts.unlock(account->user_id))
        return {ActionOutcome::refused, fmt::format("account {} is not locked", journal_text(account->user_id)), {}, {},
                account->user_id};
    write_console_audit(context.database, context.now, context.who, "account_locks", record_of(account->user_id),
                        "delete", fmt::format("reason={} since={}", journal_text(before->reason), journal_text(before->since)),
                        std::nullopt);
    change.release();
    return {ActionOutcome::done, {}, {}, {}, account->user_id};
}

ActionResult reset_password(const ActionContext &context, std::string_view user_id, const std::string &password,
                            const std::string &hash) {
    const std::optional<Account> account = context.accounts.find(user_id);
    if (!account) return no_account(user_id);
    sql::WriteScope change(context.database, "console_password");
    if (!context.accounts.set_password_hash(account->user_id, hash)) return no_account(user_id);
    write_console_audit(context.database, context.now, context.who, "accounts", record_of(account->user_id), "update",
                        std::nullopt, "password=changed");
    change.release();
    return {ActionOutcome::done, {}, {}, password, account->user_id};
}

}  // namespace bbshost
