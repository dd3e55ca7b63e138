// pg_fold_target.cpp - folding charge rows into PostgreSQL (pg_fold_target.h).
#include "bbshost/network/pg_fold_target.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <set>

#include "bbshost/clock/host_clock.h"
#include "bbshost/network/network_schema.h"

namespace bbshost {
namespace {

std::string_view field_text(const char *field, size_t size) { return {field, strnlen(field, size)}; }

std::string moment_text(int64_t seconds) { return format_moment(add_seconds(CivilTime{}, seconds)); }

// A row's charge as applied to the balance the database holds.
struct Applied {
    int64_t charged;
    int64_t balance;
};

struct HeldBalance {
    int64_t balance;
    bool post_paid;
};

constexpr const char *kInsertLedger = R"(
INSERT INTO ledger (host_id, seq, time, channel, user_id, class_name, channel_group, amount, charged, flag, kind,
                    balance)
SELECT $1, * FROM unnest($2::bigint[], $3::text[], $4::integer[], $5::text[], $6::text[], $7::integer[],
                         $8::bigint[], $9::bigint[], $10::integer[], $11::integer[], $12::bigint[])
ON CONFLICT (host_id, seq) DO NOTHING)";

constexpr const char *kLockBalances = R"(
SELECT user_key, balance, post_paid FROM balances WHERE user_key = ANY($1::text[]) ORDER BY user_key FOR UPDATE)";

constexpr const char *kUpdateBalances = R"(
UPDATE balances b SET balance = v.balance
FROM unnest($1::text[], $2::bigint[]) AS v(user_key, balance) WHERE b.user_key = v.user_key)";

}  // namespace

PgFoldTarget::PgFoldTarget(PgConnection &connection, std::string host_id)
    : connection_(connection), host_id_(std::move(host_id)) {}

uint64_t PgFoldTarget::last_folded() {
    PgResult result = connection_.exec("read the host's last folded sequence",
                                       "SELECT last_folded FROM hosts WHERE host_id = $1", {host_id_});
    if (result.rows() == 0)
        throw PgError(fmt::format("host \"{}\" is not among the network's hosts", host_id_), false);
    return static_cast<uint64_t>(result.integer(0, 0));
}

FoldResult PgFoldTarget::fold(std::span<const ChargeRow> rows) {
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].seq <= rows[i - 1].seq)
            throw std::runtime_error(fmt::format("fold: journal sequence {} follows {}: rows out of order",
                                                 rows[i].seq, rows[i - 1].seq));
    // Rows the ledger holds already although past the host's last sequence
    // (only when that sequence was set back): left out on a second try.
    std::set<uint64_t> on_ledger;
    std::vector<int64_t> recheck;
    for (int attempt = 0;; ++attempt) {
        if (!recheck.empty()) {
            PgResult found = connection_.exec(
                "find the rows on the ledger already",
                "SELECT seq FROM ledger WHERE host_id = $1 AND seq = ANY($2::bigint[])",
                {host_id_, pg_integer_array(recheck)});
            for (int r = 0; r < found.rows(); ++r) on_ledger.insert(static_cast<uint64_t>(found.integer(r, 0)));
            recheck.clear();
        }
        PgTransaction transaction(connection_);
        // The fold's balance changes are not announced (network_schema.h).
        connection_.exec("mark the fold", "SET LOCAL bbshost.fold = 'on'");
        PgResult host = connection_.exec("lock the host's fold row",
                                         "SELECT last_folded FROM hosts WHERE host_id = $1 FOR UPDATE", {host_id_});
        if (host.rows() == 0)
            throw PgError(fmt::format("host \"{}\" is not among the network's hosts", host_id_), false);
        const uint64_t last = static_cast<uint64_t>(host.integer(0, 0));
        // The rows past the last sequence must follow it without a gap: rows
        // folded past a gap would move the last sequence over the missing
        // ones, which would then never be folded.
        uint64_t next = last + 1;
        for (const ChargeRow &row : rows) {
            if (row.seq <= last) continue;
            if (row.seq != next)
                throw std::runtime_error(fmt::format("fold of host \"{}\": journal sequence {} where {} comes next: "
                                                     "rows are missing",
                                                     host_id_, row.seq, next));
            ++next;
        }
        std::vector<const ChargeRow *> pending;
        for (const ChargeRow &row : rows)
            if (row.seq > last && !on_ledger.contains(row.seq)) pending.push_back(&row);
        FoldResult result;
        result.last_folded = last;
        if (pending.empty()) {
            transaction.commit();
            return result;
        }

        std::vector<std::string> keys;
        keys.reserve(pending.size());
        for (const ChargeRow *row : pending) keys.push_back(network_user_key(field_text(row->user_id, USER_ID_SIZE)));
        std::vector<std::string_view> distinct(keys.begin(), keys.end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        PgResult locked = connection_.exec("lock the balances of the fold's users", kLockBalances,
                                           {pg_text_array(distinct)});
        // Keyed by views of DISTINCT's keys (alive until the fold returns).
        std::unordered_map<std::string_view, HeldBalance> held;
        held.reserve(distinct.size());
        for (int r = 0; r < locked.rows(); ++r) {
            auto key = std::lower_bound(distinct.begin(), distinct.end(), locked.text(r, 0));
            if (key != distinct.end() && *key == locked.text(r, 0))
                held.emplace(*key, HeldBalance{locked.integer(r, 1), locked.text(r, 2) == "t"});
        }

        std::vector<int64_t> seqs, channels, groups, amounts, charged, flags, kinds, balances;
        std::vector<std::string> times;
        std::vector<std::string_view> users, classes, times_view;
        for (std::vector<int64_t> *column : {&seqs, &channels, &groups, &amounts, &charged, &flags, &kinds, &balances})
            column->reserve(pending.size());
        times.reserve(pending.size());
        std::set<std::string_view> touched;  // sorted: the update's order
        for (size_t i = 0; i < pending.size(); ++i) {
            const ChargeRow &row = *pending[i];
            Applied applied{row.charged, row.balance};
            auto account = held.find(keys[i]);
            if (account != held.end()) {
                HeldBalance &balance = account->second;
                int64_t take = row.charged;
                const bool capped = row.flag == 0 || !balance.post_paid;
                if (capped && take > 0) take = std::min(take, std::max<int64_t>(balance.balance, 0));
                balance.balance -= take;
                applied = {take, balance.balance};
                touched.insert(account->first);
            }
            seqs.push_back(static_cast<int64_t>(row.seq));
            times.push_back(moment_text(row.moment));
            channels.push_back(row.channel);
            users.push_back(field_text(row.user_id, USER_ID_SIZE));
            classes.push_back(field_text(row.class_name, CLASS_NAME_SIZE));
            groups.push_back(row.channel_group);
            amounts.push_back(row.amount);
            charged.push_back(applied.charged);
            flags.push_back(row.flag);
            kinds.push_back(row.kind);
            balances.push_back(applied.balance);
        }
        times_view.assign(times.begin(), times.end());
        PgResult inserted = connection_.exec(
            "insert the ledger rows", kInsertLedger,
            {host_id_, pg_integer_array(seqs), pg_text_array(times_view), pg_integer_array(channels),
             pg_text_array(users), pg_text_array(classes), pg_integer_array(groups), pg_integer_array(amounts),
             pg_integer_array(charged), pg_integer_array(flags), pg_integer_array(kinds),
             pg_integer_array(balances)});
        if (inserted.affected() != static_cast<int64_t>(pending.size())) {
            // Some rows are on the ledger already: this try charges nothing (it
            // rolls back); they are looked up once it has, and the others are
            // folded on a fresh transaction.
            if (attempt > 0)
                throw PgError(fmt::format("fold of host \"{}\": ledger rows appeared while folding", host_id_), false);
            recheck = seqs;
            continue;
        }

        std::vector<std::string_view> touched_keys(touched.begin(), touched.end());
        std::vector<int64_t> touched_balances;
        for (std::string_view key : touched_keys) touched_balances.push_back(held.find(key)->second.balance);
        if (!touched_keys.empty())
            connection_.exec("update the balances", kUpdateBalances,
                             {pg_text_array(touched_keys), pg_integer_array(touched_balances)});
        const uint64_t new_last = std::max(last, pending.back()->seq);
        connection_.exec("record the host's last folded sequence",
                         "UPDATE hosts SET last_folded = $2, journal_end = greatest(journal_end, $2) WHERE host_id = $1",
                         {host_id_, std::to_string(new_last)});
        transaction.commit();

        result.last_folded = new_last;
        result.rows_folded = pending.size();
        // Each user once, by the id the fold's last row of that user carried.
        std::map<std::string_view, std::string_view> ids;
        for (size_t i = 0; i < pending.size(); ++i) ids[keys[i]] = users[i];
        for (std::string_view key : touched_keys)
            result.balances.push_back({std::string(ids[key]), held.find(key)->second.balance});
        return result;
    }
}

}  // namespace bbshost
