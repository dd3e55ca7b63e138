// network_join.cpp - a host's accounts moved into the network (network_join.h).
#include "bbshost/network/network_join.h"

#include <fmt/format.h>

#include <map>
#include <stdexcept>

#include "bbshost/accounts/sql.h"
#include "bbshost/network/network_hosts.h"
#include "bbshost/network/network_schema.h"

namespace bbshost {
namespace {

// At most this many names in a refusal; the rest are counted.
constexpr size_t kNamesShown = 20;

std::string named_list(const std::vector<std::string> &names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kNamesShown) text += fmt::format(" and {} more", names.size() - kNamesShown);
    return text;
}

struct HostAccount {
    std::string user_id, class_name, password_hash, created;
    int64_t sysop, rate_console, account_word, balance;
    PgParam locked_reason;
};

std::vector<HostAccount> read_accounts(sqlite3 *db) {
    sql::Statement select(db,
                          "SELECT a.user_id, a.class_name, a.sysop, a.rate_console, a.account_word, a.balance, "
                          "a.password_hash, a.created, l.reason FROM accounts a "
                          "LEFT JOIN account_locks l ON l.user_id = a.user_id ORDER BY a.user_id");
    std::vector<HostAccount> accounts;
    while (select.step()) {
        HostAccount a{select.text(0), select.text(1), select.text(6), select.text(7), select.integer(2),
                      select.integer(3), select.integer(4), select.integer(5), std::nullopt};
        if (!select.is_null(8)) a.locked_reason = select.text(8);
        accounts.push_back(std::move(a));
    }
    return accounts;
}

void refuse_clashes(PgConnection &network, const std::vector<HostAccount> &accounts,
                    const std::vector<ClassInfo> &classes) {
    std::vector<std::string> keys;
    for (const HostAccount &a : accounts) keys.push_back(network_user_key(a.user_id));
    std::vector<std::string_view> views(keys.begin(), keys.end());
    PgResult taken = network.exec("look for user ids on the network already",
                                  "SELECT user_id FROM accounts WHERE user_key = ANY($1::text[]) ORDER BY user_key",
                                  {pg_text_array(views)});
    std::vector<std::string> clashes;
    for (int r = 0; r < taken.rows(); ++r) clashes.emplace_back(taken.text(r, 0));
    if (!clashes.empty())
        throw std::runtime_error(fmt::format("{} user id{} of this host {} on the network already: {}; rename or "
                                             "remove them here first (nothing was moved)",
                                             clashes.size(), clashes.size() == 1 ? "" : "s",
                                             clashes.size() == 1 ? "is" : "are", named_list(clashes)));
    std::vector<std::string> differing;
    for (const ClassInfo &c : classes) {
        PgResult held = network.exec("read a class", "SELECT flags FROM classes WHERE class_name = $1", {c.name});
        if (held.rows() == 1 && held.integer(0, 0) != c.flags) differing.push_back(c.name);
    }
    if (!differing.empty())
        throw std::runtime_error(fmt::format("class{} {} {} on the network with other flags (post-paid or "
                                             "pre-paid); make them agree first (nothing was moved)",
                                             differing.size() == 1 ? "" : "es", named_list(differing),
                                             differing.size() == 1 ? "is" : "are"));
}

int64_t move_ledger(PgConnection &network, sqlite3 *db, const std::string &host_id) {
    sql::Statement select(db,
                          "SELECT id, time, channel, user_id, class_name, channel_group, amount, charged, flag, kind, "
                          "balance FROM ledger ORDER BY id");
    constexpr size_t kBatch = 5000;
    int64_t moved = 0;
    bool more = true;
    while (more) {
        std::vector<int64_t> seqs, channels, groups, amounts, charged, flags, kinds, balances;
        std::vector<std::string> times, users, class_names;
        while (seqs.size() < kBatch && (more = select.step())) {
            seqs.push_back(-select.integer(0));
            times.push_back(select.text(1));
            channels.push_back(select.integer(2));
            users.push_back(select.text(3));
            class_names.push_back(select.text(4));
            groups.push_back(select.integer(5));
            amounts.push_back(select.integer(6));
            charged.push_back(select.integer(7));
            flags.push_back(select.integer(8));
            kinds.push_back(select.integer(9));
            balances.push_back(select.integer(10));
        }
        if (seqs.empty()) break;
        std::vector<std::string_view> t(times.begin(), times.end()), u(users.begin(), users.end()),
            c(class_names.begin(), class_names.end());
        PgResult inserted = network.exec(
            "move the ledger",
            "INSERT INTO ledger (host_id, seq, time, channel, user_id, class_name, channel_group, amount, charged, "
            "flag, kind, balance) SELECT $1, * FROM unnest($2::bigint[], $3::text[], $4::integer[], $5::text[], "
            "$6::text[], $7::integer[], $8::bigint[], $9::bigint[], $10::integer[], $11::integer[], $12::bigint[])",
            {host_id, pg_integer_array(seqs), pg_text_array(t), pg_integer_array(channels), pg_text_array(u),
             pg_text_array(c), pg_integer_array(groups), pg_integer_array(amounts), pg_integer_array(charged),
             pg_integer_array(flags), pg_integer_array(kinds), pg_integer_array(balances)});
        moved += inserted.affected();
    }
    return moved;
}

int64_t move_audit(PgConnection &network, sqlite3 *db, const std::string &host_id) {
    sql::Statement select(db,
                          "SELECT time, who, channel, file, record, action, old_value, new_value FROM audit_journal "
                          "ORDER BY id");
    const auto text_or_null = [&](int column) -> PgParam {
        return select.is_null(column) ? std::nullopt : PgParam(select.text(column));
    };
    int64_t moved = 0;
    while (select.step()) {
        network.exec("move the audit journal",
                     "INSERT INTO audit_journal (host_id, time, who, channel, file, record, action, old_value, "
                     "new_value) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                     {host_id, select.text(0), select.text(1),
                      select.is_null(2) ? std::nullopt : PgParam(std::to_string(select.integer(2))), select.text(3),
                      select.text(4), select.text(5), text_or_null(6), text_or_null(7)});
        ++moved;
    }
    return moved;
}

bool has_table(sqlite3 *db, const char *name) {
    sql::Statement found(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
    found.bind(1, std::string_view(name));
    found.step();
    return found.integer(0) != 0;
}

}  // namespace

JoinCounts join_network(PgConnection &network, sqlite3 *host_db, const std::vector<ClassInfo> &classes,
                        const std::string &host_id, const std::string &board) {
    check_network_schema(network);
    // host.db is read inside one read transaction, so a host running on it
    // meanwhile cannot slip a row between the parts.
    sql::execute(host_db, "BEGIN");
    struct EndRead {
        sqlite3 *db;
        ~EndRead() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
    } end_read{host_db};

    PgTransaction transaction(network);
    register_network_host(network, host_id, board);
    PgResult host = network.exec("lock the host's row",
                                 "SELECT to_char(joined, 'YYYY-MM-DD HH24:MI:SS') FROM hosts WHERE host_id = $1 "
                                 "FOR UPDATE",
                                 {host_id});
    if (!host.is_null(0, 0))
        throw std::runtime_error(fmt::format("host \"{}\" joined the network on {} already: its accounts are there",
                                             host_id, host.text(0, 0)));
    const std::vector<HostAccount> accounts = read_accounts(host_db);
    refuse_clashes(network, accounts, classes);

    JoinCounts counts;
    std::map<std::string, bool> post_paid;
    for (const ClassInfo &c : classes) {
        post_paid[c.name] = c.post_paid();
        PgResult added = network.exec("move a class",
                                      "INSERT INTO classes (class_name, description, flags) VALUES ($1, $2, $3) "
                                      "ON CONFLICT (class_name) DO NOTHING",
                                      {c.name, c.description, std::to_string(c.flags)});
        counts.classes += added.affected();
    }
    for (const HostAccount &a : accounts) {
        const std::string key = network_user_key(a.user_id);
        network.exec("move an account",
                     "INSERT INTO accounts (user_key, user_id, class_name, sysop, rate_console, account_word, "
                     "password_hash, created, locked_reason) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                     {key, a.user_id, a.class_name, a.sysop ? "true" : "false", a.rate_console ? "true" : "false",
                      std::to_string(a.account_word), a.password_hash, a.created, a.locked_reason});
        auto found = post_paid.find(a.class_name);
        network.exec("move a balance", "INSERT INTO balances (user_key, balance, post_paid) VALUES ($1, $2, $3)",
                     {key, std::to_string(a.balance), found != post_paid.end() && found->second ? "true" : "false"});
        ++counts.accounts;
    }
    counts.ledger_rows = move_ledger(network, host_db, host_id);
    if (has_table(host_db, "audit_journal")) counts.audit_rows = move_audit(network, host_db, host_id);
    network.exec("record the join", "UPDATE hosts SET joined = now() WHERE host_id = $1", {host_id});
    transaction.commit();
    return counts;
}

}  // namespace bbshost
