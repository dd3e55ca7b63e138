// credit_warnings.h - low-credit warnings and top-up notices for pre-paid
// callers, told on their own line by the host (the module knows nothing of
// them).
//
// What a caller is told:
//   - when the balance will last less than one of the marks (minutes, from
//     [charging] warn_minutes) at the price now in force on the line: "About
//     5 minutes of credit left at 16 credits per minute." Each mark is told
//     once; when a charge takes the balance below several marks at once, one
//     text is told for all of them.
//   - when credits were added while the caller is on (`bbshost account
//     credit`, from any process): "250 credits added: about 20 minutes at 16
//     per minute." A top-up re-arms every mark the balance is now above, so
//     falling below it again is told again. Nothing else re-arms a mark (a
//     cheaper rate that makes the minutes last longer does not).
// The price now in force is four times the module's last charge on the
// channel (it charges every 15 host seconds); before the first charge, the
// per-minute price the module announced at logon (announced_price.h). At
// logon a balance already below a mark is told then, once.
//
// Who is told nothing: a post-paid caller (charged with the post-paid flag;
// before the first charge, a class with CLASS_FLAG_POST_PAID), a caller on a
// free line (price 0), a caller with no price known yet. Their marks stay
// armed, so a line that becomes paid warns from then on. A caller who runs
// out of credit is logged off by the charge path and told that instead.
//
// When and where a text goes out: a charge is looked at when it is made,
// inside the charging routine's transaction (the balance and the credits
// then agree); its texts are kept with the routine and go out when the
// routine's transaction is on file (dropped if it is rolled back: the next
// tick looks again). A text goes to the caller's channel as a line of its
// own ("\r\n" before and after), between the module's output - never in the
// middle of a full-screen form: while the caller is in a form (session
// status SESSION_IN_FORM) the text is held and goes out when the form has
// ended, after what the form's completion printed and before the menu the
// module shows next. While held, a newer text replaces a held low-credit
// text (only the latest figure is worth telling).
//
// The watcher installs itself as charge_channel's observer and as a routine
// end listener of the host's database; a host has one, held in its host
// context (core/host_context.h), and only when the list of marks is not
// empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bbshost/charging/credit_scan.h"
#include "bbshost/records/database.h"

namespace bbshost {

class AccountStore;
struct ChargeRequest;
struct ChargeResult;

class CreditWarnings {
public:
    // Watches the charges written to STORE (on DATABASE) with the marks
    // MINUTES (a list warn_minutes_fault accepts). Neither is owned.
    CreditWarnings(Database &database, AccountStore &store, std::span<const int> minutes);
    // Removes the observer and the listener.
    ~CreditWarnings();
    CreditWarnings(const CreditWarnings &) = delete;
    CreditWarnings &operator=(const CreditWarnings &) = delete;

    // CHANNEL's user has logged on and stays (the host calls this from the
    // logon hook, user_flow.h, before the host menu is shown): credits from
    // now on count as top-ups, and a balance already below a mark at the
    // announced price is told now. Nothing for a channel nobody is on.
    void logged_on(int16_t channel);

    // The marks, highest first.
    const std::vector<int> &marks() const { return marks_; }
    // Replaces the marks with MINUTES (a list warn_minutes_fault accepts)
    // for the callers on as for later ones: a mark kept stays told where it
    // was; a new mark is told at the caller's next charge below it.
    void set_marks(std::span<const int> minutes);

private:
    struct Notice {
        bool low_credit = false;  // a low-credit text (a later text replaces it while held)
        std::string text;
    };
    // One logged-on caller's state.
    struct Watch {
        std::string user_id;       // the user it is for; another user on the channel starts anew
        int64_t seen = 0;          // ledger rows up to this id are known: newer credits are top-ups
        uint32_t told = 0;         // bit i: marks_[i] told since the last top-up
        std::vector<Notice> held;  // texts not yet sent
    };

    void charged(const ChargeRequest &request, const ChargeResult &result);
    void look_at(Watch &watch, const ChargeRequest &request, const ChargeResult &result, const CreditScan &scan);
    void routine_ended(const Database::RoutineEnd &end);
    void add(int16_t channel, Watch &watch, Notice notice);
    void deliver();
    // The open routine's copy of CHANNEL's watch.
    Watch &routine_watch(int16_t channel);
    // The credits since the last look, read once per routine.
    const CreditScan &routine_scan();

    Database &database_;
    AccountStore &store_;
    std::vector<int> marks_;
    int listener_ = 0;
    std::map<int16_t, Watch> watches_;         // per channel, as on file
    std::set<int16_t> holding_;                // channels of watches_ with texts held
    std::map<int16_t, Watch> routine_;         // the open routine's changes, kept when it is saved
    std::optional<CreditScan> routine_scan_;   // the open routine's look at the credits
    int64_t scanned_ = 0;                      // credit rows up to this id have been looked at
};

}  // namespace bbshost
