// crash_harness.h - the real bbshost program on a demo data folder, killed
// with SIGKILL and started again, and the checker that looks at the folder
// after each kill.
//
// The folder is made as `bbshost init --demo` makes it (with cheap password
// hashing, so the many logons cost little), on ports of its own, with the
// host clock sped up so that a charging tick comes every few tens of
// milliseconds. Each run starts the clock hours after the last one, so every
// run's ticks have host times of their own.
//
// The checker (check_folder) opens every file as a restarted host would and
// reports, one line per fault:
//   - a file that fails PRAGMA integrity_check, or a charge journal that
//     cannot be read (its whole batches are folded first, as at start-up);
//   - an account whose opening balance minus everything the ledger charged it
//     (a credit is a negative charge) is not its balance, or a ledger row whose
//     balance is not the one before it minus its charge;
//   - two ledger rows of one user at one host time (a tick charged twice);
//   - a pre-paid balance below zero;
//   - the test's rate schedule neither wholly one of the versions it may be in
//     nor wholly absent when that is allowed, or any other schedule changed;
//   - a balance a caller was shown that no ledger row (or the opening) has,
//     or fewer charges in a run than the ticks a caller counted in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../bbshost/net/telnet_client.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost::crash {

// One row of the rate file: group, day 0-6, "HH:MM", rate.
using ScheduleRow = std::tuple<int, int, std::string, int>;
// A schedule: the rows of one rate, without the rate.
using Schedule = std::set<std::tuple<int, int, std::string>>;

// The rate the test edits, adds and deletes, and its two versions.
inline constexpr int kTestRate = 9;
const Schedule &schedule_a();
const Schedule &schedule_b();

struct Expectations {
    // The schedules the test rate may be in after the kill (the empty one
    // for "deleted").
    std::vector<Schedule> allowed;
    // Balances each user was shown.
    std::map<std::string, std::set<int64_t>> seen;
    // The ticks a caller counted in one run (the times the balance it was
    // shown went down): the ledger must hold at least as many charges of the
    // user between the run's host times FROM and UNTIL.
    struct Counted {
        std::string user, from, until;
        int ticks = 0;
    };
    std::vector<Counted> counted;
};

struct Demo {
    std::unique_ptr<bbshost::TempFolder> folder;  // the root, removed with the Demo unless kept
    std::filesystem::path root, data;
    std::map<std::string, std::string> passwords;  // by user id
    std::map<std::string, int64_t> opening;        // balances before the first run, by user id (upper case)
    std::vector<ScheduleRow> other_rows;           // the rate file's rows of every other rate
    uint16_t port1 = 0, port2 = 0;                 // group 1 and group 2
    int64_t ledger_floor = 0;                      // the last ledger row before the first run
};

// Makes the demo folder in a new temporary root; MODULE_DIR holds VELKO.so.
Demo make_demo(const std::filesystem::path &module_dir);

// The checker. Empty when the folder is sound. FOLD: the journal's whole
// batches are folded first, as a restarted host does (false: host.db is
// looked at as the kill left it).
std::vector<std::string> check_folder(const Demo &demo, const Expectations &expect, bool fold = true);
// The test rate's schedule on file.
Schedule test_schedule(const Demo &demo);
// The stored balance of USER.
int64_t stored_balance(const Demo &demo, const std::string &user);
// The ledger's charge rows (not credits) since the first run.
int64_t charge_rows(const Demo &demo);
// Credits USER with N as `bbshost account credit` does.
void credit(const Demo &demo, const std::string &user, int64_t n);
// Appends ROWS charges to the folder's charge journal (the host stopped),
// as a host killed before its fold leaves them: round the demo's accounts,
// each 1 credit, one host second apart, in batches of BATCH rows. With TORN,
// half of one more batch after them, as a kill inside its write leaves it.
void plant_journal_tail(const Demo &demo, int rows, int batch, bool torn);

// The program running on the demo folder.
class HostProcess {
public:
    // Starts PROGRAM run DATA --clock START --speed SPEED and (WAIT) waits
    // until it serves (throws std::runtime_error with its stderr when it
    // does not).
    HostProcess(const std::filesystem::path &program, const Demo &demo, const std::string &start, double speed,
                bool wait = true);
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    void kill();  // SIGKILL, and reaped
    bool alive();
    std::string error_output() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path out_, err_;
};

// A logged-on caller that asks for its account now and then and keeps every
// balance it was shown.
class Caller {
public:
    // ASK_BALANCES false: only logs on (the sysop, whom the test drives).
    Caller(std::string user, std::string password, uint16_t port, bool ask_balances = true);
    // Steps the logon or the account requests on; call often.
    void step();
    bool logged_on() const { return state_ >= State::menu; }
    bool gone() const { return client_->closed(); }
    const std::string &user() const { return user_; }
    const std::vector<int64_t> &balances() const { return balances_; }
    // The times the balance shown went down.
    int ticks_counted() const;
    test::TelnetClient &client() { return *client_; }

private:
    enum class State { user_prompt, password_prompt, logging_on, menu, asked };
    std::string user_, password_;
    std::unique_ptr<test::TelnetClient> client_;
    State state_ = State::user_prompt;
    std::vector<int64_t> balances_;
    int64_t next_ask_ms_ = 0;
    bool ask_balances_ = true;
};

// Milliseconds on a monotonic clock.
int64_t now_ms();
// Steps every one of CALLERS until DONE or TIMEOUT_MS went by; false on the
// time-out.
bool pump_callers(const std::vector<std::unique_ptr<Caller>> &callers, const std::function<bool()> &done,
                  int timeout_ms);
// The local moment "YYYY-MM-DD HH:MM:SS" that is SECONDS after BASE.
std::string moment_after(const std::string &base, int64_t seconds);

}  // namespace bbshost::crash
