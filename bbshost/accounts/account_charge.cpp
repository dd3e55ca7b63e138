// account_charge.cpp - AccountStore::charge: the charge policy of
// charge_channel, and its balance change and ledger row as one change. The
// balance is read under the write lock (WriteScope), so a credit that another
// process (`bbshost account credit`) commits meanwhile is never overwritten.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/sql.h"

namespace bbshost {

ChargeResult AccountStore::charge(const ChargeRequest &request) {
    ChargeResult result;
    if (request.amount < 0) {
        result.outcome = ChargeOutcome::refused;
        return result;
    }
    // A charge of 0 changes nothing: a plain read, no write lock.
    std::optional<sql::WriteScope> change;
    if (request.amount > 0) {
        before_write();
        change.emplace(db_, "account_charge");
    }
    sql::Statement query(db_, "SELECT user_id, balance FROM accounts WHERE user_id = ?");
    query.bind(1, request.user_id);
    if (!query.step()) {
        result.outcome = ChargeOutcome::no_account;
        return result;
    }
    std::string user_id = query.text(0);
    int64_t balance = query.integer(1);
    int64_t amount = request.amount;

    result.outcome = ChargeOutcome::charged;
    result.charged = amount;
    if (request.flag != 1 && amount > balance) {
        result.outcome = ChargeOutcome::out_of_credit;
        result.charged = std::max<int64_t>(balance, 0);
    }
    // A post-paid balance that would pass the 64-bit floor stays at it.
    if (__builtin_sub_overflow(balance, result.charged, &result.balance))
        result.balance = INT64_MIN;
    if (!change) return result;

    sql::Statement(db_, "UPDATE accounts SET balance = ? WHERE user_id = ?")
        .bind(1, result.balance)
        .bind(2, user_id)
        .run();
    LedgerRow row;
    row.time = request.time;
    row.channel = request.channel;
    row.user_id = user_id;
    row.class_name = request.class_name;
    row.channel_group = request.channel_group;
    row.amount = amount;
    row.charged = result.charged;
    row.flag = request.flag;
    row.kind = request.kind;
    row.balance = result.balance;
    write_ledger_row(db_, row);
    change->release();
    return result;
}

}  // namespace bbshost
