// network_rows.cpp - the network tests' helpers (network_rows.h).
#include "network_rows.h"

#include <fmt/format.h>

#include <cstring>
#include <algorithm>
#include <map>

#include "bbshost/network/network_schema.h"

namespace bbshost::testing {

void add_network_host(PgConnection &connection, const std::string &host_id) {
    connection.exec("add a host", "INSERT INTO hosts (host_id, board) VALUES ($1, $2)", {host_id, "Board " + host_id});
}

void add_network_account(PgConnection &connection, const std::string &user_id, int64_t balance, bool post_paid,
                         const std::string &class_name) {
    const std::string key = network_user_key(user_id);
    connection.exec("add an account",
                    "INSERT INTO accounts (user_key, user_id, class_name, password_hash, created) "
                    "VALUES ($1, $2, $3, 'x', '2026-01-01 00:00:00')",
                    {key, user_id, class_name});
    connection.exec("add a balance", "INSERT INTO balances (user_key, balance, post_paid) VALUES ($1, $2, $3)",
                    {key, std::to_string(balance), post_paid ? "true" : "false"});
}

ChargeRow charge_row(uint64_t seq, const std::string &user, int64_t charged, int16_t flag, int16_t channel) {
    ChargeRow row{};
    row.seq = seq;
    row.moment = 1767225600 + static_cast<int64_t>(seq) * 15;  // 2026-01-01, one tick a row
    row.charged = charged;
    row.balance = 0;
    row.amount = static_cast<int32_t>(charged);
    row.channel = channel;
    row.channel_group = 1;
    row.flag = flag;
    row.kind = 1;
    std::strncpy(row.user_id, user.c_str(), USER_ID_SIZE - 1);
    std::strncpy(row.class_name, "STANDARD", CLASS_NAME_SIZE - 1);
    return row;
}

ChargeRow host_charge_row(const std::string &host_id, uint64_t seq, int users) {
    const int user = static_cast<int>(seq % static_cast<uint64_t>(users));
    const int64_t charged = 1 + static_cast<int64_t>((seq * 7 + std::hash<std::string>{}(host_id)) % 5);
    ChargeRow row = charge_row(seq, fmt::format("U{}", user), charged, int16_t(user % 4 == 3 ? 1 : 0),
                               int16_t(seq % 100));
    return row;
}

int64_t network_balance(PgConnection &connection, const std::string &user_id) {
    PgResult result = connection.exec("read a balance", "SELECT balance FROM balances WHERE user_key = $1",
                                      {network_user_key(user_id)});
    if (result.rows() != 1) throw PgError(fmt::format("no balance for {}", user_id), false);
    return result.integer(0, 0);
}

int64_t ledger_rows(PgConnection &connection) {
    return connection.exec("count the ledger", "SELECT count(*) FROM ledger").integer(0, 0);
}

std::string ledger_chain_break(PgConnection &connection) {
    PgResult rows = connection.exec("read the ledger",
                                    "SELECT upper(user_id), id, charged, balance FROM ledger ORDER BY id");
    std::map<std::string, int64_t> last;
    for (int r = 0; r < rows.rows(); ++r) {
        std::string user(rows.text(r, 0));
        const int64_t charged = rows.integer(r, 2), balance = rows.integer(r, 3);
        auto found = last.find(user);
        if (found != last.end() && found->second - charged != balance)
            return fmt::format("{}: ledger row {} charges {} from {} but shows {}", user, rows.integer(r, 1),
                               charged, found->second, balance);
        last[user] = balance;
    }
    return "";
}

void RowJournal::append(const std::vector<ChargeRow> &rows) {
    std::lock_guard lock(mutex_);
    rows_.insert(rows_.end(), rows.begin(), rows.end());
}

std::vector<ChargeRow> RowJournal::rows_after(uint64_t after, size_t max) const {
    std::lock_guard lock(mutex_);
    if (after >= rows_.size()) return {};
    const size_t count = std::min(max, rows_.size() - static_cast<size_t>(after));
    return {rows_.begin() + static_cast<std::ptrdiff_t>(after), rows_.begin() + static_cast<std::ptrdiff_t>(after + count)};
}

uint64_t RowJournal::end() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

}  // namespace bbshost::testing
