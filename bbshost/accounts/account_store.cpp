// account_store.cpp - accounts in host.db (see account_store.h).
#include "bbshost/accounts/account_store.h"

#include <fmt/format.h>

#include <cstring>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/class_name.h"
#include "bbshost/accounts/password.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/accounts/user_id.h"

namespace bbshost {
namespace {

// Reads and writes the accounts table through SQL statements prepared for each call. Lookups,
// listing and the session record share one column list and one row reader; the password hash is
// left out of both, so it does not travel inside an Account and is fetched by login_hash alone.
// Methods that write call before_write ahead of their statements. credit also holds a WriteScope,
// because its balance read, update and ledger row must stand or fall together.
constexpr const char *kSelectAccount =
    "SELECT user_id, class_name, sysop, rate_console, account_word, balance, created "
    "FROM accounts";

// Columns are read by position, so this order must match kSelectAccount; a column inserted in the
// middle there shifts every later field here.
Account read_account(const sql::Statement &row) {
    Account account;
    account.user_id = row.text(0);
    account.class_name = row.text(1);
    account.sysop = row.integer(2) != 0;
    account.rate_console = row.integer(3) != 0;
    account.account_word = static_cast<int16_t>(row.integer(4));
    account.balance = row.integer(5);
    account.created = row.text(6);
    return account;
}

}  // namespace

AccountStore::AccountStore(Database &database) : database_(database), db_(database.handle()) {
    check_account_schema(db_);
}

AccountStore::~AccountStore() = default;

// Has to run before a WriteScope is opened: the scope begins its own transaction only when none is
// open, so a running routine's transaction must be in place first.
void AccountStore::before_write() const { database_.will_write(); }

void AccountStore::note_change(std::string_view user_id) {
    sql::Statement(db_, "INSERT INTO account_changes (user_id) VALUES (?)").bind(1, user_id).run();
}

void AccountStore::tell_overlay(std::string_view user_id) {
    if (overlay_) overlay_->refresh(user_id);
}

void AccountStore::add(const NewAccount &account, std::string_view created) {
    if (std::string problem = user_id_problem(account.user_id); !problem.empty())
        throw AccountError(fmt::format("account \"{}\": {}", account.user_id, problem));
    std::optional<std::string> class_name = normalize_class_name(account.class_name);
    if (!class_name)
        throw AccountError(fmt::format("account \"{}\": class \"{}\": {}", account.user_id,
                                       account.class_name, class_name_problem(account.class_name)));
    if (std::string problem = password_problem(account.password); !problem.empty())
        throw AccountError(fmt::format("account \"{}\": {}", account.user_id, problem));
    // Gives a readable error for a taken id; the primary key still rejects a duplicate that
    // another process commits before the INSERT.
    if (find(account.user_id))
        throw AccountError(fmt::format("account \"{}\": already exists", account.user_id));
    std::string hash = hash_password(account.password);
    before_write();
    sql::Statement(db_,
                   "INSERT INTO accounts (user_id, class_name, sysop, rate_console, account_word, "
                   "balance, password_hash, created) VALUES (?, ?, ?, ?, 0, ?, ?, ?)")
        .bind(1, account.user_id)
        .bind(2, *class_name)
        .bind(3, int64_t{account.sysop})
        .bind(4, int64_t{account.rate_console})
        .bind(5, account.balance)
        .bind(6, hash)
        .bind(7, created)
        .run();
}

std::optional<Account> AccountStore::find(std::string_view user_id) const {
    std::optional<Account> account = find_stored(user_id);
    if (account && overlay_)
        if (std::optional<int64_t> live = overlay_->balance_of(account->user_id)) account->balance = *live;
    return account;
}

std::optional<Account> AccountStore::find_stored(std::string_view user_id) const {
    sql::Statement query(db_, std::string(kSelectAccount) + " WHERE user_id = ?");
    query.bind(1, user_id);
    if (!query.step()) return std::nullopt;
    return read_account(query);
}

std::optional<int64_t> AccountStore::balance_of(std::string_view user_id) {
    if (overlay_)
        if (std::optional<int64_t> live = overlay_->balance_of(user_id)) return live;
    if (!balance_query_)
        balance_query_ = std::make_unique<sql::Statement>(db_, "SELECT user_id, balance FROM accounts WHERE user_id = ?",
                                                          sql::Statement::Lasting::yes);
    sql::Statement &query = *balance_query_;
    sql::Statement::Use use(query);
    query.bind_unowned(1, user_id);
    if (!query.step()) return std::nullopt;
    if (overlay_)
        if (std::optional<int64_t> live = overlay_->balance_of(query.text(0))) return live;
    return query.integer(1);
}

std::vector<Account> AccountStore::list() const {
    sql::Statement query(db_, std::string(kSelectAccount) + " ORDER BY user_id");
    std::vector<Account> accounts;
    while (query.step()) {
        accounts.push_back(read_account(query));
        if (overlay_)
            if (std::optional<int64_t> live = overlay_->balance_of(accounts.back().user_id))
                accounts.back().balance = *live;
    }
    return accounts;
}

std::optional<int64_t> AccountStore::credit(std::string_view user_id, int64_t amount,
                                            std::string_view time) {
    before_write();
    sql::WriteScope change(database_, "account_credit");
    // Read under the write lock, as host.db holds it: the change is made to that.
    std::optional<Account> account = find_stored(user_id);
    if (!account) return std::nullopt;
    int64_t balance = 0;
    int64_t charge = 0;  // a credit is a negative charge in the ledger
    if (__builtin_add_overflow(account->balance, amount, &balance) ||
        __builtin_sub_overflow(int64_t{0}, amount, &charge))
        throw AccountError(fmt::format("account \"{}\": a credit of {} overflows the balance {}",
                                       account->user_id, amount, account->balance));
    sql::Statement(db_, "UPDATE accounts SET balance = ? WHERE user_id = ?")
        .bind(1, balance)
        .bind(2, account->user_id)
        .run();
    LedgerRow row;
    row.time = std::string(time);
    row.channel = -1;
    row.user_id = account->user_id;
    row.class_name = account->class_name;
    row.amount = charge;
    row.charged = charge;
    row.kind = LEDGER_CREDIT;
    row.balance = balance;
    write_ledger_row(db_, row);
    note_change(account->user_id);
    change.release();
    tell_overlay(account->user_id);
    return balance;
}

bool AccountStore::set_class(std::string_view user_id, std::string_view class_name,
                             int16_t account_word) {
    before_write();
    sql::Statement(db_, "UPDATE accounts SET class_name = ?, account_word = ? WHERE user_id = ?")
        .bind(1, class_name)
        .bind(2, int64_t{account_word})
        .bind(3, user_id)
        .run();
    // SQLite counts matched rows, so storing the same values again still returns true.
    return sql::changes(db_) > 0;
}

bool AccountStore::set_password(std::string_view user_id, std::string_view password) {
    if (std::string problem = password_problem(password); !problem.empty())
        throw AccountError(fmt::format("account \"{}\": {}", user_id, problem));
    if (!find(user_id)) return false;
    return set_password_hash(user_id, hash_password(password));
}

bool AccountStore::set_password_hash(std::string_view user_id, std::string_view hash) {
    before_write();
    sql::Statement(db_, "UPDATE accounts SET password_hash = ? WHERE user_id = ?")
        .bind(1, hash)
        .bind(2, user_id)
        .run();
    return sql::changes(db_) > 0;
}

std::string AccountStore::login_hash(std::string_view user_id) const {
    if (valid_user_id(user_id)) {
        sql::Statement query(db_, "SELECT password_hash FROM accounts WHERE user_id = ?");
        query.bind(1, user_id);
        if (query.step()) return query.text(0);
    }
    return dummy_password_hash();
}

bool AccountStore::verify_password(std::string_view user_id, std::string_view password) const {
    std::string hash = login_hash(user_id);
    // The hash is verified before it is compared with the dummy, so an unknown user costs the same
    // work, and a password that happens to match the dummy is still refused.
    bool match = verify_password_hash(hash, password);
    return match && hash != dummy_password_hash();
}

std::optional<AccountRecord> AccountStore::account_record(std::string_view user_id) const {
    std::optional<Account> account = find(user_id);
    if (!account) return std::nullopt;
    AccountRecord record;
    std::memset(&record, 0, sizeof record);
    // string::copy writes no terminator and cuts a longer text; stopping one byte short of the
    // zeroed field keeps its last byte 0.
    account->user_id.copy(record.user_id, sizeof record.user_id - 1);
    account->class_name.copy(record.class_name, sizeof record.class_name - 1);
    record.flags = account->rate_console ? ACCOUNT_FLAG_RATE_CONSOLE : 0;
    record.account_word = account->account_word;
    return record;
}

std::vector<LedgerRow> AccountStore::ledger(const LedgerFilter &filter) const {
    if (overlay_) overlay_->fold_now();
    return read_ledger(db_, filter);
}

// The rate console right is not given here; account_record puts it into the record's flags
// instead.
int16_t session_flags_of(const Account &account) {
    return account.sysop ? int16_t{SESSION_FLAG_SYSOP} : int16_t{0};
}

}  // namespace bbshost
