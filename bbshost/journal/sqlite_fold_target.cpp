// sqlite_fold_target.cpp - folding journal rows into host.db
// (sqlite_fold_target.h).
#include "bbshost/journal/sqlite_fold_target.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "bbshost/accounts/ledger.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/accounts/user_id.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/records/own_writer.h"

namespace bbshost {
namespace {

std::string bounded(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// USER_ID with its ASCII letters upper-cased: one key per user, as NOCASE matches.
std::string key_of(std::string user_id) {
    for (char &c : user_id)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return user_id;
}

struct FoldedAccount {
    std::string user_id;  // as stored
    int64_t balance = 0;
    bool exists = false;
};

}  // namespace

std::string moment_text(int64_t moment) { return format_moment(add_seconds(CivilTime{}, moment)); }

SqliteFoldTarget::SqliteFoldTarget(const std::filesystem::path &folder, int busy_wait_ms) : owned_(true) {
    const std::filesystem::path path = folder / "host.db";
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw std::runtime_error(fmt::format("{}: cannot open for the charge fold: {}", path.string(), why));
    }
    sqlite3_extended_result_codes(db_, 1);
    busy_wait_ms_ = busy_wait_ms;
    sqlite3_busy_handler(db_, &SqliteFoldTarget::on_busy, this);
    try {
        sql::execute(db_, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL");
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteFoldTarget::SqliteFoldTarget(sqlite3 *db) : db_(db) {}

// Waits for another connection's lock, but not when the host's own
// connection wants to write: the fold then gives way.
int SqliteFoldTarget::on_busy(void *self, int count) {
    const auto *target = static_cast<SqliteFoldTarget *>(self);
    if (count >= target->busy_wait_ms_ || own_writer_yield_asked()) return 0;
    sqlite3_sleep(1);
    return 1;
}

// The fold's turn at host.db's write lock in this process (own_writer.h).
struct FoldTurn {
    FoldTurn() {
        if (!own_writer_begins()) throw FoldGaveWay("the host is writing host.db; the fold waits its turn");
    }
    ~FoldTurn() { own_writer_ends(); }
    FoldTurn(const FoldTurn &) = delete;
    FoldTurn &operator=(const FoldTurn &) = delete;
};

SqliteFoldTarget::~SqliteFoldTarget() {
    if (owned_ && db_) sqlite3_close_v2(db_);
}

uint64_t SqliteFoldTarget::last_folded() {
    sql::Statement query(db_, "SELECT last_seq FROM journal_folds WHERE host = ?");
    query.bind(1, std::string_view(LOCAL_FOLD_HOST));
    return query.step() ? static_cast<uint64_t>(query.integer(0)) : 0;
}

FoldResult SqliteFoldTarget::fold(std::span<const ChargeRow> rows) {
    FoldResult result;
    const FoldTurn turn;  // the host's connection waits for this, not fails
    sql::WriteScope change(db_, "charge_fold");
    result.last_folded = last_folded();
    sql::Statement find(db_, "SELECT user_id, balance FROM accounts WHERE user_id = ?");
    sql::Statement update(db_, "UPDATE accounts SET balance = ? WHERE user_id = ?");
    LedgerWriter ledger(db_);
    std::unordered_map<std::string, FoldedAccount> accounts;  // by upper-case user id
    std::vector<FoldedAccount *> touched;
    int64_t last_moment = INT64_MIN;
    std::string moment;
    LedgerRow out;
    size_t looked = 0;
    for (const ChargeRow &row : rows) {
        if (++looked % 64 == 0 && own_writer_yield_asked())
            throw FoldGaveWay("the fold gave way to a write of the host");
        if (row.seq <= result.last_folded) continue;
        const std::string user_id = bounded(row.user_id, sizeof row.user_id);
        auto [it, added] = accounts.try_emplace(key_of(user_id));
        FoldedAccount &account = it->second;
        if (added) {
            sql::Statement::Use use(find);
            find.bind(1, user_id);
            if (find.step()) {
                account.exists = true;
                account.user_id = find.text(0);
                account.balance = find.integer(1);
                touched.push_back(&account);
            } else {
                account.user_id = user_id;
            }
        }
        int64_t charged = row.charged;
        int64_t balance = row.balance;
        if (account.exists) {
            if (row.flag != 1 && charged > 0 && charged > account.balance)
                charged = account.balance > 0 ? account.balance : 0;
            if (__builtin_sub_overflow(account.balance, charged, &balance)) balance = INT64_MIN;
            account.balance = balance;
        }
        if (row.moment != last_moment) {
            moment = moment_text(row.moment);
            last_moment = row.moment;
        }
        out.time = moment;
        out.channel = row.channel;
        out.user_id = account.user_id;
        out.class_name = bounded(row.class_name, sizeof row.class_name);
        out.channel_group = row.channel_group;
        out.amount = row.amount;
        out.charged = charged;
        out.flag = row.flag;
        out.kind = row.kind;
        out.balance = balance;
        ledger.write(out);
        result.last_folded = row.seq;
        ++result.rows_folded;
    }
    if (result.rows_folded == 0) {
        change.release();
        return result;
    }
    for (FoldedAccount *account : touched) {
        sql::Statement::Use use(update);
        update.bind(1, account->balance).bind_unowned(2, account->user_id).run();
        result.balances.push_back({account->user_id, account->balance});
    }
    sql::Statement(db_,
                   "INSERT INTO journal_folds (host, last_seq) VALUES (?, ?) "
                   "ON CONFLICT (host) DO UPDATE SET last_seq = excluded.last_seq")
        .bind(1, std::string_view(LOCAL_FOLD_HOST))
        .bind(2, static_cast<int64_t>(result.last_folded))
        .run();
    if (own_writer_yield_asked()) throw FoldGaveWay("the fold gave way to a write of the host");
    change.release();
    return result;
}

}  // namespace bbshost
