// account_charge.cpp - AccountStore::charge: the charge policy of
// charge_channel, and its balance change and ledger row as one change. The
// balance is read under the write lock (WriteScope), so a credit that another
// process (`bbshost account credit`) commits meanwhile is never overwritten.
//
// A tick charges every caller on, so the three statements of a charge are
// prepared once, on the store's first charge, and kept; inside the tick's
// write transaction a charge adds no SAVEPOINT (see sql::WriteScope).
#include <algorithm>
#include <cstdint>
#include <optional>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/ledger.h"
#include "bbshost/accounts/sql.h"

namespace bbshost {

struct AccountStore::Prepared {
    explicit Prepared(sqlite3 *db)
        : balance(db,
                  "SELECT user_id, balance, EXISTS (SELECT 1 FROM account_locks "
                  "WHERE account_locks.user_id = accounts.user_id) FROM accounts WHERE user_id = ?",
                  sql::Statement::Lasting::yes),
          update(db, "UPDATE accounts SET balance = ? WHERE user_id = ?",
                 sql::Statement::Lasting::yes),
          ledger(db) {}

    sql::Statement balance;
    sql::Statement update;
    LedgerWriter ledger;
};

// The store's life is here, where its kept statements are a complete type.
AccountStore::AccountStore(Database &database) : database_(database), db_(database.handle()) {
    check_account_schema(db_);
}

AccountStore::~AccountStore() = default;

AccountStore::Prepared &AccountStore::prepared() {
    if (!prepared_) prepared_ = std::make_unique<Prepared>(db_);
    return *prepared_;
}

std::optional<int64_t> AccountStore::balance_of(std::string_view user_id) {
    sql::Statement &query = prepared().balance;
    sql::Statement::Use use(query);
    query.bind_unowned(1, user_id);
    if (!query.step()) return std::nullopt;
    return query.integer(1);
}

ChargeResult AccountStore::charge(const ChargeRequest &request) {
    ChargeResult result;
    if (request.amount < 0) {
        result.outcome = ChargeOutcome::refused;
        return result;
    }
    Prepared &kept = prepared();
    before_write();
    sql::WriteScope change(database_, "account_charge");

    std::string user_id;
    int64_t balance = 0;
    {
        sql::Statement::Use use(kept.balance);
        kept.balance.bind_unowned(1, request.user_id);
        if (!kept.balance.step()) {
            result.outcome = ChargeOutcome::no_account;
            change.release();  // nothing was written
            return result;
        }
        user_id = kept.balance.text(0);
        balance = kept.balance.integer(1);
        result.locked = kept.balance.integer(2) != 0;
    }
    const int64_t amount = request.amount;

    result.outcome = ChargeOutcome::charged;
    result.charged = amount;
    if (request.flag != 1 && amount > balance) {
        result.outcome = ChargeOutcome::out_of_credit;
        result.charged = std::max<int64_t>(balance, 0);
    }
    // A post-paid balance that would pass the 64-bit floor stays at it.
    if (__builtin_sub_overflow(balance, result.charged, &result.balance))
        result.balance = INT64_MIN;

    if (result.balance != balance) {
        sql::Statement::Use use(kept.update);
        kept.update.bind(1, result.balance).bind_unowned(2, user_id).run();
    }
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
    kept.ledger.write(row);
    change.release();
    return result;
}

}  // namespace bbshost
