// host_accounts.h - what the host's C bindings charge_channel and
// set_user_class work with, installed by the runtime when it starts: the
// account store and the out-of-credit hook. (find_class and set_user_class
// read the host's class file through host_class_file, open_host_class_file.)
//
// Until a store is installed charge_channel charges nobody (result 0) and
// set_user_class changes the session's record only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace bbshost {

class AccountStore;
struct ChargeRequest;
struct ChargeResult;

// STORE (not owned) serves charge_channel and set_user_class; null removes it.
// Installing a store also makes the dummy password hash (password.h), so
// that no login pays for it later.
void set_account_store(AccountStore *store);
AccountStore *installed_account_store();

// Reads the host's class file (host_class_file, open) into the copy that
// find_class answers from. The copy is read again whenever the file changes,
// and answers alone while the file cannot be read (another process holds
// it): the host reads it once the file is open, so that even a first lookup
// under such a lock is never a guess. Returns empty when the copy is
// read; else why not (the file cannot be read now, or is not open).
std::string keep_host_classes();

// Called by charge_channel when a pre-paid user on CHANNEL could not pay a
// charge in full (what was left has been taken, the balance is 0 or below),
// once that charge is on file: at the end of the module's routine, once its
// journal batch is synced (or at once for a charge made outside any routine;
// or when a kept charge is written, if the user is still on the channel). The handler tells
// the user and ends the stay AFTER the routine returns, never at once. It is called again at each further charge that
// cannot be paid until the user is gone, so it must not mind repeats.
// With no handler (the default, or after an empty one is set) the host logs
// "out of credit: channel C user U" on stderr, sends the user a line saying
// so, and asks for the disconnect (sessions' request_disconnect).
using OutOfCreditHandler = std::function<void(int16_t channel)>;
void set_out_of_credit_handler(OutOfCreditHandler handler);

// Called by charge_channel for every charge it has made (outcome charged or
// out_of_credit), at once, inside the routine that charged: what was asked
// and what came of it (its row is synced with the routine's end, before the
// routine's output goes out). The observer must not charge; it may read the
// store's tables. One observer at a time; an empty one removes it.
using ChargeObserver = std::function<void(const ChargeRequest &request, const ChargeResult &result)>;
void set_charge_observer(ChargeObserver observer);

// The amount of the last charge_channel call for CHANNEL since the user now
// there logged on (the module charges every 15 host seconds, so four times
// this is the charge per minute). Nothing before the first charge, or when
// nobody is on the channel.
std::optional<int32_t> last_charge(int16_t channel);

}  // namespace bbshost
