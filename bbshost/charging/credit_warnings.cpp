// credit_warnings.cpp - the low-credit watcher (credit_warnings.h).
#include "bbshost/charging/credit_warnings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/accounts/user_id.h"
#include "bbshost/charging/credit_notices.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/announced_price.h"
#include "bbshost/sessions/channels.h"  // and the host binding: session, account and class records

namespace bbshost {
namespace {

// The module charges every 15 host seconds: four charges make a minute.
constexpr int64_t kChargesPerMinute = 4;

// Stands in for the charge's post-paid flag at logon, when no charge has been made yet. A class
// that cannot be found counts as not post-paid.
bool class_is_post_paid(int16_t channel) {
    const AccountRecord &record = account_record_of(channel);
    char class_name[CLASS_NAME_SIZE] = {};
    // Copies one byte less than the buffer holds, so the last byte stays zero and the name is
    // terminated even if the record's field is full.
    std::memcpy(class_name, record.class_name, sizeof class_name - 1);
    const HostClassRecord *found = find_class(class_name);
    return found && (found->flags & CLASS_FLAG_POST_PAID) != 0;
}

// True while USER_ID is the user logged on to CHANNEL.
bool still_on(int16_t channel, const std::string &user_id) {
    return valid_channel(channel) && is_logged_on(session_of(channel).status) &&
           same_user_id(user_id_of(channel), user_id);
}

}  // namespace

CreditWarnings::CreditWarnings(Database &database, AccountStore &store, std::span<const int> minutes)
    : database_(database), store_(store), marks_(marks_highest_first(minutes)) {
    // Credits already in the ledger are history; scans start behind them.
    scanned_ = newest_ledger_row(store_.connection());
    listener_ = database_.add_routine_end_listener([this](const Database::RoutineEnd &end) { routine_ended(end); });
    set_charge_observer([this](const ChargeRequest &request, const ChargeResult &result) { charged(request, result); });
}

CreditWarnings::~CreditWarnings() {
    // Both callbacks hold this object's address, so they must be gone before its members are.
    set_charge_observer(nullptr);
    database_.remove_routine_end_listener(listener_);
}

void CreditWarnings::set_marks(std::span<const int> minutes) {
    const std::vector<int> marks = marks_highest_first(minutes);
    // Bit I of a watch's told names marks_[I]: each kept mark takes its bit along.
    const auto moved = [&](uint32_t told) {
        uint32_t now = 0;
        for (size_t i = 0; i < marks_.size(); ++i) {
            if ((told & (uint32_t{1} << i)) == 0) continue;
            const auto kept = std::find(marks.begin(), marks.end(), marks_[i]);
            if (kept != marks.end()) now |= uint32_t{1} << (kept - marks.begin());
        }
        return now;
    };
    for (auto &[channel, watch] : watches_) watch.told = moved(watch.told);
    for (auto &[channel, watch] : routine_) watch.told = moved(watch.told);
    marks_ = marks;
}

void CreditWarnings::logged_on(int16_t channel) {
    if (!valid_channel(channel) || !is_logged_on(session_of(channel).status)) return;
    routine_.erase(channel);
    holding_.erase(channel);
    Watch &watch = watches_[channel] = Watch{};
    watch.user_id = user_id_of(channel);
    try {
        watch.seen = newest_ledger_row(store_.connection());
        const std::optional<int64_t> price = announced_price(channel);
        if (!price || *price <= 0 || class_is_post_paid(channel)) return;
        const std::optional<Account> account = store_.find(watch.user_id);
        if (!account) return;
        const uint32_t below = marks_below(marks_, account->balance, *price);
        if (below == 0) return;
        watch.told = marks_told_by_text(marks_, below, account->balance, *price);
        add(channel, watch, {true, low_credit_text(account->balance, *price)});
    } catch (const std::exception &e) {
        host_log(fmt::format("channel {}: cannot look at the credit of {}: {}", channel, watch.user_id, e.what()));
    }
    deliver();
}

// Runs for each observed charge. Inside a routine it works on copies that routine_ended later
// keeps or drops; outside one it changes watches_ directly and delivers at once. Exceptions
// derived from std::exception end in the log, so a failed look does not reach the charge path.
void CreditWarnings::charged(const ChargeRequest &request, const ChargeResult &result) {
    const int16_t channel = request.channel;
    try {
        if (result.outcome != ChargeOutcome::charged) {
            // Out of credit: the charge path tells the caller and logs them off.
            watches_.erase(channel);
            routine_.erase(channel);
            holding_.erase(channel);
            return;
        }
        if (database_.in_routine()) {
            look_at(routine_watch(channel), request, result, routine_scan());
            return;
        }
        // A charge outside any routine is on file already.
        const CreditScan scan = credits_after(store_.connection(), scanned_);
        // A channel without a watch gets an empty one here, which look_at then starts for the
        // request's user.
        look_at(watches_[channel], request, result, scan);
        scanned_ = std::max(scanned_, scan.newest);
        deliver();
    } catch (const std::exception &e) {
        host_log(fmt::format("channel {}: cannot look at the credit of {}: {}", channel, request.user_id, e.what()));
    }
}

void CreditWarnings::look_at(Watch &watch, const ChargeRequest &request, const ChargeResult &result,
                             const CreditScan &scan) {
    if (!same_user_id(watch.user_id, request.user_id)) {
        // A caller the watcher was not told of: credits from now on count.
        watch = Watch{};
        watch.user_id = request.user_id;
        watch.seen = scan.newest;
    }
    int64_t added = 0;
    for (const CreditRow &row : scan.credits)
        if (row.id > watch.seen && row.added > 0 && same_user_id(row.user_id, watch.user_id)) added += row.added;
    watch.seen = std::max(watch.seen, scan.newest);

    const int64_t price = int64_t(request.amount) * kChargesPerMinute;
    if (request.flag == 1 || price <= 0) {
        watch.told = 0;  // post-paid or free: nothing to warn of
        return;
    }
    const uint32_t below = marks_below(marks_, result.balance, price);
    if (added > 0) {
        watch.told = below;
        add(request.channel, watch, {false, top_up_text(added, result.balance, price)});
        return;
    }
    if ((below & ~watch.told) == 0) return;
    watch.told |= marks_told_by_text(marks_, below, result.balance, price);
    add(request.channel, watch, {true, low_credit_text(result.balance, price)});
}

void CreditWarnings::add(int16_t channel, Watch &watch, Notice notice) {
    // A top-up also removes a held low-credit text, whose figure it makes stale; held top-up texts
    // stay. The list thus has at most one low-credit text, and it is the last.
    std::erase_if(watch.held, [](const Notice &n) { return n.low_credit; });
    watch.held.push_back(std::move(notice));
    // A watch of the open routine is marked when the routine is saved.
    const auto kept = watches_.find(channel);
    if (kept != watches_.end() && &kept->second == &watch) holding_.insert(channel);
}

// Copies the filed watch at the routine's first charge on the channel and returns that copy from
// then on. watches_ stays untouched, so a rollback needs no undoing.
CreditWarnings::Watch &CreditWarnings::routine_watch(int16_t channel) {
    auto found = routine_.find(channel);
    if (found != routine_.end()) return found->second;
    auto kept = watches_.find(channel);
    return routine_[channel] = kept != watches_.end() ? kept->second : Watch{};
}

const CreditScan &CreditWarnings::routine_scan() {
    // The routine has written its first charge: its write lock keeps every
    // other writer out until it ends, so one look serves all its charges.
    if (!routine_scan_) routine_scan_ = credits_after(store_.connection(), scanned_);
    return *routine_scan_;
}

void CreditWarnings::routine_ended(const Database::RoutineEnd &end) {
    // Without a save, watches_ and scanned_ keep their old values, so the next look reads the same
    // credits again.
    if (end.saved()) {
        for (auto &[channel, watch] : routine_) {
            // Tested before the move below, which takes the texts out of this copy.
            if (!watch.held.empty()) holding_.insert(channel);
            watches_[channel] = std::move(watch);
        }
        if (routine_scan_) scanned_ = std::max(scanned_, routine_scan_->newest);
    }
    routine_.clear();
    routine_scan_.reset();
    // Also after a routine that charged nobody: a form may have ended.
    deliver();
}

// Goes through the channels with held texts and sends, keeps or drops them. Erasing continues from
// the iterator erase returns, since the erased one is no longer valid.
void CreditWarnings::deliver() {
    for (auto it = holding_.begin(); it != holding_.end();) {
        const int16_t channel = *it;
        auto found = watches_.find(channel);
        if (found == watches_.end() || !still_on(channel, found->second.user_id)) {
            // The caller has left or another user is on the line; the texts go with the watch, so
            // nobody reads someone else's balance.
            if (found != watches_.end()) watches_.erase(found);
            it = holding_.erase(it);
            continue;
        }
        if (session_of(channel).status == SESSION_IN_FORM) {
            // The channel stays in holding_, so a later call tries it again.
            ++it;
            continue;
        }
        std::string text;
        for (const Notice &notice : found->second.held) text += "\r\n" + notice.text + "\r\n";
        // Cleared so that a text goes out once; told and seen stay for the next charge.
        found->second.held.clear();
        pending_output(channel) += text;
        flush_pending_output(channel);
        it = holding_.erase(it);
    }
}

}  // namespace bbshost
