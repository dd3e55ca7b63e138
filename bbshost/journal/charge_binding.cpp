// charge_binding.cpp - charge_channel, the module's charge service, on the
// charge journal: the caller's account (balance, lock) is looked up once
// and kept in memory (a live account), the charge is made there, on the
// loop, with no SQL, and its row joins the batch that the routine's end
// appends to the journal and syncs (commit_companion.h: on the commit thread,
// before the routine's output goes out). The fold thread carries the synced
// rows into host.db (journal_fold.h); its reports, and the accounts changed
// from the command line meanwhile, are applied between routines.
//
// A batch that cannot be written (the disk full, an I/O error) stays in
// memory, is written first with the next batch, and a retry timer writes it
// when no routine does (charge_backlog.h); a user found out of credit is
// told, and logged off, only once the row that says so is synced.
//
// The arguments: CHANNEL the channel charged; AMOUNT the credits to take (0 or
// more); FLAG 1 for a post-paid user whose balance may go below zero, 0 for a
// pre-paid one; KIND what is charged (CHARGE_TIME, or any other value, which is
// recorded as it is). Result 1 when a user was charged (also in part, when out
// of credit); 0 when nobody is logged on there, no account of that user id
// exists or the amount is negative (logged on stderr). A caller whose account
// is gone, or locked, is logged off (unaccounted_logoff.h).
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/charge_backlog.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/password.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/accounts/unaccounted_logoff.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/journal/account_changes.h"
#include "bbshost/journal/charge_journal.h"
#include "bbshost/journal/journal_fold.h"
#include "bbshost/journal/journal_service.h"
#include "bbshost/journal/live_balances.h"
#include "bbshost/journal/sqlite_fold_target.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// How long the host waits at shutdown for the fold of what is left.
constexpr int kShutdownFoldMs = 10000;
// How long a fold in the running host waits for another process's lock on
// host.db before it is tried again (the start-up fold waits longer).
constexpr int kFoldBusyWaitMs = 100;

std::string bounded_text(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// A user found out of credit, told once the row that says so is synced.
struct Notice {
    uint64_t seq = 0;
    int16_t channel = 0;
    std::string user_id;
};

struct ChargeService final : ServiceState, CommitCompanion, BalanceOverlay {
    AccountStore *store = nullptr;
    Database *db = nullptr;  // the store's database, whose routine ends we follow
    int listener = 0;
    OutOfCreditHandler out_of_credit;
    ChargeObserver charge_observer;
    std::vector<int64_t> last_charge;  // by channel; -1: none since the logon
    // The journal, its fold, and the rows of the routine running.
    std::unique_ptr<ChargeJournal> journal;
    std::unique_ptr<JournalFold> fold;
    uint64_t changes_seen = 0;        // the last account change looked at (account_changes.h)
    uint64_t changes_looked = 0;      // in this routine (its serial)
    std::unique_ptr<sql::Statement> newest_change;
    uint64_t next_seq = 1;
    std::vector<ChargeRow> pending;  // made, not yet handed to a write
    std::vector<ChargeRow> kept;     // a write failed: written first, next time
    std::vector<ChargeRow> staged;   // being written
    size_t staged_kept = 0;          // how many of the staged ones were kept
    uint64_t synced = 0;             // the last sequence on file
    std::vector<Notice> notices;
    LiveBalances live;
    std::unique_ptr<sql::Statement> lookup;  // an account's balance and lock, on the loop's connection
    EventLoop::TimerId retry_timer = 0;
    int64_t retry_wait = KEPT_RETRY_FIRST_MS;
    CivilTime moment_time;
    int64_t moment_seconds = 0;
    std::string moment_text;  // the same as the ledger writes it
    bool moment_set = false;

    // The host stops: the charges made get their last chance.
    void close() override { set_account_store(nullptr); }

    bool has_work() const override { return !pending.empty() || !kept.empty(); }
    void take_work() override {
        staged_kept = kept.size();
        staged = std::move(kept);
        kept.clear();
        staged.insert(staged.end(), pending.begin(), pending.end());
        pending.clear();
    }
    std::string write_work() noexcept override {
        if (!journal) return "the charge journal is not open";
        return journal->append(staged);
    }
    void work_written(const std::string &failure) override;
    std::optional<int64_t> balance_of(std::string_view user_id) const override {
        return live.balance_of(user_id);
    }
    void refresh(std::string_view user_id) override;
    void fold_now() override;
};

ChargeService &charges() { return host_context().get<ChargeService>(Service::charges); }

LiveAccount &read_live_account(ChargeService &cs, std::string_view user_id);

constexpr const char *kOutOfCreditText =
    "\r\nYour credit has run out. Please top up your account; you are being logged off.\r\n";

void default_out_of_credit(int16_t channel, const std::string &user_id) {
    if (disconnect_requested(channel)) return;
    host_log(fmt::format("out of credit: channel {} user {}", channel, user_id));
    pending_output(channel) += kOutOfCreditText;
    flush_pending_output(channel);
    request_disconnect(channel);
}

// The moment of a charge, civil seconds. A tick charges every caller at one
// moment: it is worked out once for it.
int64_t charge_moment() {
    ChargeService &cs = charges();
    const CivilTime now = host_clock().time_of_day();
    if (!cs.moment_set || now != cs.moment_time) {
        cs.moment_seconds = civil_seconds(now);
        cs.moment_text = format_moment(now);
        cs.moment_time = now;
        cs.moment_set = true;
    }
    return cs.moment_seconds;
}

ChargeRequest request_of(const ChargeRow &row) {
    ChargeRequest r;
    r.user_id = bounded_text(row.user_id, sizeof row.user_id);
    r.class_name = bounded_text(row.class_name, sizeof row.class_name);
    const ChargeService &cs = charges();
    r.time = cs.moment_set && row.moment == cs.moment_seconds ? cs.moment_text : bbshost::moment_text(row.moment);
    r.channel = row.channel;
    r.channel_group = row.channel_group;
    r.amount = row.amount;
    r.flag = row.flag;
    r.kind = row.kind;
    return r;
}

std::string describe(const ChargeRow &row) {
    const ChargeRequest r = request_of(row);
    return fmt::format("{} channel {} user {} class {} group {} amount {} flag {} kind {} seq {}", r.time,
                       r.channel, r.user_id, r.class_name, r.channel_group, r.amount, r.flag, r.kind, row.seq);
}

// Tells the users found out of credit whose rows are synced, when each is
// still on the channel charged.
void tell_synced_notices() {
    ChargeService &cs = charges();
    if (cs.notices.empty()) return;
    std::vector<Notice> told;
    std::erase_if(cs.notices, [&](Notice &n) {
        if (n.seq > cs.synced) return false;
        told.push_back(std::move(n));
        return true;
    });
    for (const Notice &n : told) {
        if (!valid_channel(n.channel) || !is_logged_on(session_of(n.channel).status)) continue;
        if (user_id_of(n.channel) != n.user_id) continue;
        if (cs.out_of_credit)
            cs.out_of_credit(n.channel);
        else
            default_out_of_credit(n.channel, n.user_id);
    }
}

// Between routines: what the fold thread found.
void apply_fold_reports() {
    ChargeService &cs = charges();
    if (!cs.fold) return;
    for (const JournalFold::Report &report : cs.fold->take_reports()) cs.live.apply(report);
}

void arm_retry();

// Writes the work taken on this thread (outside any routine).
void write_now() {
    ChargeService &cs = charges();
    if (!cs.has_work()) return;
    cs.take_work();
    cs.work_written(cs.write_work());
}

void ChargeService::work_written(const std::string &failure) {
    if (staged.empty()) return;
    if (failure.empty()) {
        synced = staged.back().seq;
        if (staged_kept > 0)
            host_log(fmt::format("KEPT CHARGES WRITTEN: {} charge(s), the oldest of {}", staged_kept,
                                 bbshost::moment_text(staged.front().moment)));
        retry_wait = KEPT_RETRY_FIRST_MS;
        if (fold) fold->add(std::move(staged));
        staged.clear();
        staged_kept = 0;
        return;
    }
    const size_t fresh = staged.size() - staged_kept;
    kept = std::move(staged);
    staged.clear();
    staged_kept = 0;
    host_log(fmt::format("CHARGES KEPT: {} charge(s) could not be written ({}); {} kept in memory in all, "
                         "written when the journal can be written again",
                         fresh, failure, kept.size()));
    arm_retry();
}

void ChargeService::refresh(std::string_view user_id) {
    if (!live.find(user_id)) return;  // read at the user's first charge
    try {
        read_live_account(*this, user_id);
    } catch (const std::exception &e) {
        host_log(fmt::format("cannot read the account {} again: {}", user_id, e.what()));
    }
}

void ChargeService::fold_now() {
    if (db) db->settle();
    if (!fold) return;
    fold->wait_folded(FOLD_NOW_WAIT_MS);
    for (const JournalFold::Report &report : fold->take_reports()) live.apply(report);
}

void arm_retry() {
    ChargeService &cs = charges();
    EventLoop *loop = host_loop();
    if (!loop || cs.retry_timer != 0 || cs.kept.empty()) return;
    cs.retry_timer = loop->add_timer(cs.retry_wait, [] {
        ChargeService &cs = charges();
        cs.retry_timer = 0;
        if (cs.kept.empty()) return;
        cs.retry_wait = std::min(cs.retry_wait * 2, KEPT_RETRY_MAX_MS);
        if (cs.db && !cs.db->in_routine()) {
            // A routine of its own, so that the write goes where a routine's
            // would (the commit thread) and what waits for it follows.
            cs.db->begin_routine();
            cs.db->end_routine_then(nullptr);
        } else if (!cs.db) {
            write_now();
            tell_synced_notices();
        }
        arm_retry();
    });
}

// After every outermost routine: the notices its synced rows allow, and what
// the fold thread found meanwhile.
void routine_ended(const Database::RoutineEnd &) {
    apply_fold_reports();
    tell_synced_notices();
}

void forget_database() {
    ChargeService &cs = charges();
    if (cs.db && cs.listener) cs.db->remove_routine_end_listener(cs.listener);
    if (cs.db && cs.db->commit_companion() == &cs) cs.db->set_commit_companion(nullptr);
    cs.db = nullptr;
    cs.listener = 0;
}

// USER_ID's account as host.db holds it now, on the loop's connection, and
// the live account made or renewed from it (host.db's last sequence folded
// read with it). Throws sql::Error.
LiveAccount &read_live_account(ChargeService &cs, std::string_view user_id) {
    if (!cs.lookup)
        cs.lookup = std::make_unique<sql::Statement>(
            cs.store->connection(),
            "SELECT a.user_id, a.balance, EXISTS (SELECT 1 FROM account_locks WHERE account_locks.user_id = "
            "a.user_id), f.last_seq FROM (SELECT coalesce((SELECT last_seq FROM journal_folds WHERE host = "
            "'local'), 0) AS last_seq) AS f LEFT JOIN accounts AS a ON a.user_id = ?",
            sql::Statement::Lasting::yes);
    Database::before_statement(cs.store->connection());
    sql::Statement::Use use(*cs.lookup);
    cs.lookup->bind(1, user_id);
    AccountState state;
    state.user_id = std::string(user_id);
    uint64_t folded = 0;
    if (cs.lookup->step()) {
        folded = static_cast<uint64_t>(cs.lookup->integer(3));
        if (!cs.lookup->is_null(0)) {
            state.exists = true;
            state.user_id = cs.lookup->text(0);
            state.balance = cs.lookup->integer(1);
            state.locked = cs.lookup->integer(2) != 0;
        }
    }
    cs.live.folded_through(folded);
    return cs.live.resolved(state);
}

// The live account of the user on CHANNEL (whose record is ACCOUNT): the
// kept one, or host.db's, read now. Null when it cannot be read.
LiveAccount *live_account(int16_t channel, const AccountRecord &account) {
    ChargeService &cs = charges();
    if (LiveAccount *found = cs.live.on_channel(channel, account.user_id)) return found;
    const std::string user_id = bounded_text(account.user_id, sizeof account.user_id);
    if (LiveAccount *found = cs.live.find(user_id); found && !found->gone)
        return cs.live.seat(channel, *found);
    try {
        return cs.live.seat(channel, read_live_account(cs, user_id));
    } catch (const std::exception &e) {
        host_log(fmt::format("charge_channel: channel {} user {}: cannot read the account: {}", channel,
                             user_id, e.what()));
        return nullptr;
    }
}

// At the first charge of a routine: the accounts changed from outside since
// the last look are read again (account_changes.h).
void look_at_account_changes(ChargeService &cs) {
    const bool in_routine = cs.db && cs.db->in_routine();
    if (in_routine && cs.db->routine_serial() == cs.changes_looked) return;
    if (in_routine) cs.changes_looked = cs.db->routine_serial();
    sqlite3 *db = cs.store->connection();
    try {
        if (!cs.newest_change)
            cs.newest_change = std::make_unique<sql::Statement>(
                db, "SELECT coalesce(max(seq), 0) FROM account_changes", sql::Statement::Lasting::yes);
        Database::before_statement(db);
        uint64_t newest = 0;
        {
            sql::Statement::Use use(*cs.newest_change);
            cs.newest_change->step();
            newest = static_cast<uint64_t>(cs.newest_change->integer(0));
        }
        if (newest <= cs.changes_seen) return;
        for (const std::string &user_id : accounts_changed_since(db, cs.changes_seen))
            if (cs.live.find(user_id)) read_live_account(cs, user_id);
    } catch (const std::exception &e) {
        host_log(fmt::format("charge_channel: cannot look at the accounts changed: {}", e.what()));
    }
}

// Opens the journal of FOLDER, folds what the last run left, and starts the
// fold thread.
void open_journal(ChargeService &cs, const std::filesystem::path &folder) {
    auto target = std::make_unique<SqliteFoldTarget>(folder, Database::DEFAULT_BUSY_WAIT_MS);
    const uint64_t folded = target->last_folded();
    std::vector<ChargeRow> unfolded;
    std::string cut;
    cs.journal = std::make_unique<ChargeJournal>(folder, folded, folded, unfolded, cut);
    if (!cut.empty()) host_log(fmt::format("CHARGE JOURNAL TAIL CUT: {}", cut));
    if (cs.journal->last_seq() < folded) {
        host_log(fmt::format("{}: ends at sequence {}, host.db has folded up to {}; a new journal starts there",
                             cs.journal->path().string(), cs.journal->last_seq(), folded));
        cs.journal->rotate(cs.journal->last_seq(), 0);
        cs.journal.reset();
        std::filesystem::remove(folder / CHARGE_JOURNAL_FILE);
        cs.journal = std::make_unique<ChargeJournal>(folder, folded, folded, unfolded, cut);
    }
    if (!unfolded.empty()) {
        const auto started = std::chrono::steady_clock::now();
        const size_t written = fold_all(*target, unfolded);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              started)
                            .count();
        host_log(fmt::format("folded {} charge(s) the journal held past host.db's ledger, in {} ms", written, ms));
    }
    cs.next_seq = std::max(cs.journal->last_seq(), target->last_folded()) + 1;
    cs.synced = cs.next_seq - 1;
    target->set_busy_wait(kFoldBusyWaitMs);
    cs.changes_seen = last_account_change(target->connection());
    EventLoop *loop = host_loop();
    cs.fold = std::make_unique<JournalFold>(std::move(target), *cs.journal, cs.synced, [loop] {
        if (loop) loop->post([] { apply_fold_reports(); });
    });
}

void close_journal(ChargeService &cs) {
    if (cs.has_work()) write_now();
    for (const ChargeRow &row : cs.kept) host_log(fmt::format("UNWRITTEN CHARGE: {}", describe(row)));
    cs.kept.clear();
    if (cs.fold) {
        const size_t left = cs.fold->stop(kShutdownFoldMs);
        if (left > 0)
            host_log(fmt::format("{} synced charge(s) stay in the journal; the next start folds them", left));
        cs.fold.reset();
    }
    cs.journal.reset();
}

}  // namespace

void set_account_store(AccountStore *store) {
    ChargeService &cs = charges();
    if (cs.retry_timer != 0) {
        if (EventLoop *loop = host_loop()) loop->cancel_timer(cs.retry_timer);
        cs.retry_timer = 0;
    }
    forget_database();
    close_journal(cs);
    if (cs.store) cs.store->set_balance_overlay(nullptr);
    cs.lookup.reset();
    cs.newest_change.reset();
    cs.changes_looked = 0;
    cs.pending.clear();
    cs.notices.clear();
    cs.live.clear();
    cs.retry_wait = KEPT_RETRY_FIRST_MS;
    cs.store = store;
    cs.last_charge.clear();
    if (!store) return;
    // The store works on the host's database (the active one).
    cs.db = active_database();
    open_journal(cs, store->folder());
    store->set_balance_overlay(&cs);
    if (cs.db) {
        cs.listener = cs.db->add_routine_end_listener(routine_ended);
        cs.db->set_commit_companion(&cs);
    }
    // The first login of an unknown user id must not pay for making the
    // dummy hash (nor block the event loop doing so): make it now.
    dummy_password_hash();
}
AccountStore *installed_account_store() { return charges().store; }
void set_out_of_credit_handler(OutOfCreditHandler handler) { charges().out_of_credit = std::move(handler); }
void set_charge_observer(ChargeObserver observer) { charges().charge_observer = std::move(observer); }

std::optional<int32_t> last_charge(int16_t channel) {
    ChargeService &cs = charges();
    if (channel < 0 || channel >= channel_count || size_t(channel) >= cs.last_charge.size()) return std::nullopt;
    if (cs.last_charge[channel] < 0) return std::nullopt;
    const AccountRecord *account = account_of_channel(channel);
    if (!account || account->user_id[0] == 0 || !cs.live.on_channel(channel, account->user_id)) return std::nullopt;
    return static_cast<int32_t>(cs.last_charge[channel]);
}

std::vector<ChargeRequest> kept_charges() {
    std::vector<ChargeRequest> out;
    for (const ChargeRow &row : charges().kept) out.push_back(request_of(row));
    return out;
}
size_t kept_charge_count() { return charges().kept.size(); }

bool write_kept_charges() {
    ChargeService &cs = charges();
    if (cs.kept.empty()) return true;
    if (cs.db && cs.db->in_routine()) return false;
    if (cs.db) {
        cs.db->begin_routine();
        cs.db->end_routine(true);
    } else {
        write_now();
    }
    tell_synced_notices();
    return cs.kept.empty();
}

bool fold_charges_now(int wait_ms) {
    ChargeService &cs = charges();
    if (!cs.fold) return true;
    const bool all = cs.fold->wait_folded(wait_ms);
    apply_fold_reports();
    return all;
}

JournalFigures journal_figures() {
    ChargeService &cs = charges();
    JournalFigures f;
    f.synced = cs.synced;
    if (cs.fold) {
        f.folded = cs.fold->last_folded();
        f.unfolded = cs.fold->unfolded_rows();
        f.most_unfolded = cs.fold->most_unfolded();
    }
    if (cs.journal) f.journal_bytes = cs.journal->size_bytes();
    return f;
}

}  // namespace bbshost

using namespace bbshost;

extern "C" int16_t charge_channel(int16_t channel, int32_t amount, int16_t flag, int16_t kind) {
    ChargeService &cs = charges();
    trace_callf("charge_channel", "{} {} {} {}", channel, amount, flag, kind);
    if (!cs.store || !cs.journal || !valid_channel(channel) || !is_logged_on(session_of(channel).status)) return 0;
    const AccountRecord *account = account_of_channel(channel);
    if (!account || account->user_id[0] == 0) return 0;
    if (amount < 0) {
        host_log(fmt::format("charge_channel: channel {} user {}: negative amount {} refused", channel,
                             bounded_text(account->user_id, sizeof account->user_id), amount));
        return 0;
    }
    look_at_account_changes(cs);
    LiveAccount *live = live_account(channel, *account);
    if (!live) return 0;
    if (live->gone) {
        log_off_unaccounted(channel, bounded_text(account->user_id, sizeof account->user_id), Unaccounted::deleted,
                            cs.store);
        return 0;
    }

    ChargeRow &row = cs.pending.emplace_back();
    row.seq = cs.next_seq++;
    row.moment = charge_moment();
    row.amount = amount;
    row.channel = channel;
    row.channel_group = channel_groups ? channel_groups[channel] : 0;
    row.flag = flag == 1 ? 1 : 0;
    row.kind = kind;
    std::memcpy(row.user_id, account->user_id, sizeof row.user_id - 1);
    std::memcpy(row.class_name, account->class_name, sizeof row.class_name - 1);

    const int64_t balance = live->balance;
    bool out_of_credit = false;
    int64_t charged = amount;
    if (row.flag != 1 && charged > balance) {
        out_of_credit = true;
        charged = std::max<int64_t>(balance, 0);
    }
    int64_t after = 0;
    // A post-paid balance that would pass the 64-bit floor stays at it.
    if (__builtin_sub_overflow(balance, charged, &after)) after = INT64_MIN;
    row.charged = charged;
    row.balance = after;
    cs.live.charged(*live, row.seq, charged, after);

    if (cs.last_charge.size() <= size_t(channel)) cs.last_charge.resize(size_t(channel_count), -1);
    cs.last_charge[channel] = amount;
    if (cs.charge_observer) {
        ChargeResult result;
        result.outcome = out_of_credit ? ChargeOutcome::out_of_credit : ChargeOutcome::charged;
        result.charged = charged;
        result.balance = after;
        result.locked = live->locked;
        cs.charge_observer(request_of(row), result);
    }
    const uint64_t seq = row.seq;
    if (out_of_credit) cs.notices.push_back({seq, channel, bounded_text(account->user_id, sizeof account->user_id)});
    if (live->locked)
        log_off_unaccounted(channel, bounded_text(account->user_id, sizeof account->user_id), Unaccounted::locked,
                            cs.store);
    if (!(cs.db && cs.db->in_routine())) {
        // Outside any routine the row is written at once.
        write_now();
        tell_synced_notices();
    }
    return 1;
}
