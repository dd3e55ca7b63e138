// crash_test.cpp - the bbshost program killed with SIGKILL over and over on
// a demo folder while callers are charged, the sysop saves rate schedules
// on the form and deletes them at the console; after each kill the checker
// (crash_harness.h) must find every file whole and every account, ledger and
// schedule consistent.
//
//   CrashChecker.*       each fault the checker looks for, planted by hand
//   Crash.*              kills at random moments of ticks, saves and deletes,
//                        and the moment a caller's credit runs out in a tick;
//                        a few of them aimed so that every run has a save and
//                        a delete on file after its kill and a change not
//                        yet on file, whatever the random moments
//   CrashAcknowledged.*  kills the moment the sysop is told a change is made:
//                        the change must then be on file
//   CrashPlanted.*       the same kills on a copy of the program whose saves
//                        are split in two transactions: the checker must see it
//   CrashJournal.*       kills aimed at the charge journal: inside the fold of
//                        a long tail at start-up, and a batch torn in its
//                        write; every whole row folded once, the torn one never
//
// CRASH_SEED=N repeats a run's random choices; every failure names its seed.
#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "crash_harness.h"

namespace bbshost::crash {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(VELKO_BINARY_DIR) / "bin" / "bbshost";
const fs::path kSplitSaveProgram = CRASH_SPLIT_SAVE_PROGRAM;
const fs::path kModules = fs::path(VELKO_BINARY_DIR) / "bin" / "modules";

constexpr const char *kBase = "2026-12-21 08:00:00";  // a Monday
constexpr int64_t kRunSpacing = 6 * 3600;              // host seconds between the runs' clock starts
constexpr int kAimedAtCreditEnd = 5;                // kills aimed at a credit running out, at least
constexpr int64_t kGusTopUp = 30;                     // below the 40 of a run watched to the end
constexpr double kSpeed = 300;                         // a tick every 50 ms
constexpr const char *kRateMenuPrompt = "(A, D, E, L, S, R, P, X): ";
constexpr int kWaitMs = 15000;

// The keys that put SCHEDULE into the rate form's first three groups (its
// fields run SUN to SAT of group 1, then of group 2, ...) and go to DONE;
// from the form's first field (the rate when adding).
std::string form_keys(const Schedule &schedule, bool adding) {
    std::string keys = "\x14";  // Ctrl-T: the first field
    if (adding) keys += "\x15" + std::to_string(kTestRate) + "\t";
    for (int group = 1; group <= 3; ++group)
        for (int day = 0; day < 7; ++day) {
            std::string time = "00:00";
            for (const auto &[g, d, t] : schedule)
                if (g == group && d == day) time = t;
            keys += "\x15" + time + ":00\t";
        }
    keys += "\x04";  // Ctrl-D: DONE
    return keys;
}

enum class Change { none, save, remove };
enum class Aim { random, acknowledged };
// When a random campaign's change kill comes: once the change is on file,
// at once after its last key, or at a random moment.
enum class Moment { on_file, at_once, random };

struct Campaign {
    fs::path program = kProgram;
    int kills = 100;
    Aim aim = Aim::random;
    std::vector<Change> changes = {Change::none, Change::save, Change::remove};
    int max_kill_delay_ms = 40;  // random kills during a save or delete: 0 .. this after the last key
    // The first save and the first delete are killed once on file, the next
    // change at once after its last key (until one is not on file), so the
    // run has both outcomes; the other changes are killed at random moments.
    bool cover_outcomes = false;
    bool stop_at_first_fault = false;
};

struct Tally {
    int kills = 0;
    int during_ticks = 0, during_saves = 0, during_deletes = 0;
    int acknowledged = 0;
    int saves_on_file = 0, deletes_on_file = 0;  // changes found on file after their kill
    int64_t balances_seen = 0, charges = 0, ticks_counted = 0;
    int out_of_credit = 0;  // kills the moment a caller was told his credit is used up
    std::vector<std::string> faults;  // each with its kill
};

class KillRun {
public:
    KillRun(const Campaign &campaign, unsigned seed)
        : campaign_(campaign), random_(seed), demo_(make_demo(kModules)) {
        // The changes come in equal shares, in a random order.
        for (int i = 0; i < campaign_.kills; ++i)
            plan_.push_back(campaign_.changes[size_t(i) % campaign_.changes.size()]);
        std::shuffle(plan_.begin(), plan_.end(), random_);
    }
    ~KillRun() {
        if (!::testing::Test::HasFailure()) return;
        demo_.folder->keep();
        std::fprintf(stderr, "crash test: the data folder is kept in %s\n", demo_.root.c_str());
    }

    Tally go() {
        for (int i = 0; i < campaign_.kills; ++i) {
            one_kill(i);
            if (campaign_.stop_at_first_fault && !tally_.faults.empty()) break;
            if (::testing::Test::HasFatalFailure()) break;
        }
        for (const auto &[user, balances] : seen_) tally_.balances_seen += int64_t(balances.size());
        tally_.charges = charge_rows(demo_);
        return tally_;
    }

private:
    int random_between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Steps every caller until DONE or the time-out; false on the time-out.
    bool pump(const std::function<bool()> &done, int timeout_ms = kWaitMs) {
        return pump_callers(callers_, done, timeout_ms);
    }
    void pump_for(int ms) {
        const int64_t until = now_ms() + ms;
        pump([&] { return now_ms() >= until; }, ms + 1000);
    }

    void one_kill(int i) {
        const Schedule before = test_schedule(demo_);
        const bool gus_low = stored_balance(demo_, "Gus") < 40;
        Expectations expect;
        expect.allowed = {before};
        HostProcess host(campaign_.program, demo_, moment_after(kBase, i * kRunSpacing), kSpeed);

        callers_.clear();
        callers_.push_back(std::make_unique<Caller>("Anna", demo_.passwords.at("Anna"), demo_.port1));
        callers_.push_back(std::make_unique<Caller>("Gus", demo_.passwords.at("Gus"), demo_.port1));
        callers_.push_back(std::make_unique<Caller>("Bert", demo_.passwords.at("Bert"), demo_.port2));
        callers_.push_back(std::make_unique<Caller>("SYSOP", demo_.passwords.at("SYSOP"), demo_.port1, false));
        Caller &sysop = *callers_.back();
        ASSERT_TRUE(pump([&] {
            for (auto &c : callers_)
                if (!c->logged_on() && !c->gone()) return false;
            return true;
        })) << "the callers did not log on; host: " << host.error_output();
        ASSERT_TRUE(sysop.logged_on()) << host.error_output();

        Change change = plan_[size_t(i)];
        if (change == Change::remove && before.empty()) change = Change::save;
        std::string acknowledgement;
        std::string what;
        Caller &gus = *callers_[1];
        // The first few kills of ticks while Gus is on with little left are
        // aimed at the tick that uses up his credit.
        if (change == Change::none && gus.logged_on() && !gus.gone() && gus_low &&
            tally_.out_of_credit < kAimedAtCreditEnd) {
            // Killed the moment Gus is told his credit is used up: in the
            // tick that charged him his last credits. The host hangs up
            // right after telling him, often before the text is read here.
            what = "the tick that used up a credit";
            ++tally_.during_ticks;
            pump([&] { return gus.client().contains("credit is used up") || gus.gone(); }, 5000);
            if (gus.client().contains("credit is used up")) ++tally_.out_of_credit;
        } else if (change == Change::none) {
            what = "ticks";
            ++tally_.during_ticks;
            pump_for(random_between(0, 600));
        } else {
            // The sysop goes to the rate menu while the callers are charged.
            test::TelnetClient &console = sysop.client();
            console.take();
            console.line("v r");
            ASSERT_TRUE(pump([&] { return console.contains(kRateMenuPrompt); })) << console.text();
            pump_for(random_between(0, 100));
            console.take();
            if (change == Change::save) {
                const Schedule target = before.empty() ? (random_between(0, 1) ? schedule_a() : schedule_b())
                                                       : (before == schedule_a() ? schedule_b() : schedule_a());
                what = fmt::format("save ({} the schedule)", before.empty() ? "adding" : "editing");
                ++tally_.during_saves;
                console.line(before.empty() ? "a" : fmt::format("e {}", kTestRate));
                ASSERT_TRUE(pump([&] { return console.contains("(SAVE, EDIT or QUIT)"); })) << console.text();
                console.type(form_keys(target, before.empty()));
                pump_for(random_between(0, 20));
                console.take();
                console.type("SAVE\r");
                expect.allowed.push_back(target);
                acknowledgement = kRateMenuPrompt;
                if (campaign_.aim == Aim::acknowledged) expect.allowed = {target};
            } else {
                what = "delete";
                ++tally_.during_deletes;
                console.line(fmt::format("d {}", kTestRate));
                expect.allowed.push_back({});
                acknowledgement = " deleted.";
                if (campaign_.aim == Aim::acknowledged) expect.allowed = {{}};
            }
            const Schedule &wanted = expect.allowed.back();
            if (campaign_.aim == Aim::acknowledged) {
                // Killed the moment the acknowledgement has arrived.
                ASSERT_TRUE(pump([&] { return console.contains(acknowledgement); }, kWaitMs))
                    << "no acknowledgement \"" << acknowledgement << "\": " << console.text();
                ++tally_.acknowledged;
                what += ", acknowledged";
            } else if (const Moment moment = change_moment(change); moment == Moment::on_file) {
                // The file is read every few milliseconds, briefly, as any
                // other reader of the folder might.
                int64_t next_look = 0;
                ASSERT_TRUE(pump(
                    [&] {
                        if (now_ms() < next_look) return false;
                        next_look = now_ms() + 5;
                        return test_schedule(demo_) == wanted;
                    },
                    kWaitMs))
                    << "the " << what << " never reached the file: " << console.text();
                what += ", once on file";
            } else if (moment == Moment::random) {
                pump_for(random_between(0, campaign_.max_kill_delay_ms));
            }
        }
        ASSERT_TRUE(host.alive()) << "the host ended before the kill: " << host.error_output();
        host.kill();
        ++tally_.kills;
        for (auto &c : callers_) {
            expect.seen[c->user()].insert(c->balances().begin(), c->balances().end());
            expect.counted.push_back({c->user(), moment_after(kBase, i * kRunSpacing),
                                      moment_after(kBase, (i + 1) * kRunSpacing), c->ticks_counted()});
            tally_.ticks_counted += c->ticks_counted();
        }
        for (const auto &[user, balances] : expect.seen) seen_[user].insert(balances.begin(), balances.end());
        expect.seen = seen_;

        for (const std::string &fault : check_folder(demo_, expect))
            tally_.faults.push_back(fmt::format("kill {} ({}): {}", i + 1, what, fault));

        const Schedule after = test_schedule(demo_);
        if (after != before) ++(after.empty() ? tally_.deletes_on_file : tally_.saves_on_file);

        // Gus runs out of credit; the sysop's credits keep him calling, with
        // a balance low enough to run out in the next run and enough to pay
        // the minute he needs to log on (at most 24 credits on his line).
        const int64_t gus_left = stored_balance(demo_, "Gus");
        if ((gus_left == 0 || !gus.logged_on()) && gus_left < kGusTopUp)
            credit(demo_, "Gus", kGusTopUp - gus_left);
    }

    Moment change_moment(Change change) const {
        if (!campaign_.cover_outcomes) return Moment::random;
        const int on_file = change == Change::save ? tally_.saves_on_file : tally_.deletes_on_file;
        if (on_file == 0) return Moment::on_file;
        const int changes = tally_.during_saves + tally_.during_deletes;
        // This change is counted already; the ones before it all on file.
        if (changes - 1 == tally_.saves_on_file + tally_.deletes_on_file) return Moment::at_once;
        return Moment::random;
    }

    Campaign campaign_;
    std::mt19937 random_;
    std::vector<Change> plan_;  // each kill's change
    Demo demo_;
    Tally tally_;
    std::vector<std::unique_ptr<Caller>> callers_;
    std::map<std::string, std::set<int64_t>> seen_;
};

unsigned seed() {
    if (const char *s = std::getenv("CRASH_SEED")) return unsigned(std::strtoul(s, nullptr, 10));
    return std::random_device{}();
}

std::string listed(const std::vector<std::string> &faults) {
    std::string text;
    for (size_t i = 0; i < faults.size() && i < 20; ++i) text += "\n  " + faults[i];
    if (faults.size() > 20) text += fmt::format("\n  ... and {} more", faults.size() - 20);
    return text;
}

class CrashEnvironment : public ::testing::Environment {
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new CrashEnvironment);

// The checker itself: each fault it looks for, planted in a demo folder by
// hand, is reported.
struct PlantedFault {
    const char *name;
    const char *sql_file;  // where SQL runs
    const char *sql;
    const char *expected;
    bool shown_unknown_balance = false;
    bool expect_schedule_a = false;
    bool counted_ticks = false;
};

void run_sql(const fs::path &file, const char *sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

const PlantedFault kPlantedFaults[] = {
    {"BalanceWithoutItsLedgerRow", "host.db", "UPDATE accounts SET balance = balance - 4 WHERE user_id = 'Anna'",
     "account Anna: balance 4996, but opening 5000 less the ledger's charges is 5000"},
    {"LedgerRowThatDoesNotAddUp", "host.db",
     "INSERT INTO ledger (time, channel, user_id, class_name, channel_group, amount, charged, flag, kind, balance) "
     "VALUES ('2026-12-21 08:00:15', 0, 'Anna', 'NORMAL', 1, 5, 5, 0, 1, 4990);"
     "UPDATE accounts SET balance = 4990 WHERE user_id = 'Anna'",
     "balance 4990 after 5000 - 5"},
    {"TickChargedTwice", "host.db",
     "INSERT INTO ledger (time, channel, user_id, class_name, channel_group, amount, charged, flag, kind, balance) "
     "VALUES ('2026-12-21 08:00:15', 0, 'Anna', 'NORMAL', 1, 5, 5, 0, 1, 4995),"
     "       ('2026-12-21 08:00:15', 0, 'Anna', 'NORMAL', 1, 5, 5, 0, 1, 4990);"
     "UPDATE accounts SET balance = 4990 WHERE user_id = 'Anna'",
     "2 rows for Anna at 2026-12-21 08:00:15"},
    {"PrePaidBelowZero", "host.db",
     "INSERT INTO ledger (time, channel, user_id, class_name, channel_group, amount, charged, flag, kind, balance) "
     "VALUES ('2026-12-21 08:00:15', 0, 'Gus', 'GUEST', 1, 130, 130, 0, 1, -10);"
     "UPDATE accounts SET balance = -10 WHERE user_id = 'Gus'",
     "account Gus (pre-paid class GUEST): balance -10 below zero"},
    {"ShownBalanceNotOnFile", "host.db", "SELECT 1", "Anna was shown the balance 4321, which no ledger row has",
     true},
    {"ScheduleNotWhollyThere", "host.db", "SELECT 1", "VELKOATE.DAT: rate 9 is (none), wholly none of", false,
     true},
    {"TicksCountedButNotCharged", "host.db",
     "INSERT INTO ledger (time, channel, user_id, class_name, channel_group, amount, charged, flag, kind, balance) "
     "VALUES ('2026-12-21 08:00:15', 0, 'Anna', 'NORMAL', 1, 5, 5, 0, 1, 4995);"
     "UPDATE accounts SET balance = 4995 WHERE user_id = 'Anna'",
     "Anna counted 2 ticks from 2026-12-21 08:00:00, the ledger has 1 charges", false, false, true},
    {"AnotherRateChanged", "VELKOATE.DAT", "DELETE FROM records WHERE position = 1",
     "VELKOATE.DAT: the other rates' schedules changed"},
    {"DamagedFile", "VELKOCS.DAT", "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = 99 "
                                   "WHERE name = 'records'",
     "VELKOCS.DAT:"},
};

class CrashChecker : public ::testing::TestWithParam<PlantedFault> {};

TEST_P(CrashChecker, ReportsTheFault) {
    const PlantedFault &p = GetParam();
    Demo demo = make_demo(kModules);
    Expectations expect;
    expect.allowed = {Schedule{}};
    ASSERT_TRUE(check_folder(demo, expect).empty()) << listed(check_folder(demo, expect));
    run_sql(demo.data / p.sql_file, p.sql);
    if (p.shown_unknown_balance) expect.seen["Anna"] = {4321};
    if (p.expect_schedule_a) expect.allowed = {schedule_a()};
    if (p.counted_ticks) expect.counted = {{"Anna", "2026-12-21 08:00:00", "2026-12-21 14:00:00", 2}};
    const std::vector<std::string> faults = check_folder(demo, expect);
    bool found = false;
    for (const std::string &f : faults) found = found || f.find(p.expected) != std::string::npos;
    EXPECT_TRUE(found) << "expected \"" << p.expected << "\" in:" << listed(faults);
}

void PrintTo(const PlantedFault &p, std::ostream *out) { *out << p.name; }

INSTANTIATE_TEST_SUITE_P(Faults, CrashChecker, ::testing::ValuesIn(kPlantedFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Crash, KillsDuringTicksSavesAndDeletesLeaveEveryFileWholeAndEveryChargeCounted) {
    const unsigned s = seed();
    SCOPED_TRACE(fmt::format("CRASH_SEED={}", s));
    Campaign c;
    c.cover_outcomes = true;
    KillRun run(c, s);
    const Tally t = run.go();
    EXPECT_GE(t.kills, 100);
    EXPECT_GT(t.during_ticks, 0);
    EXPECT_GT(t.during_saves, 0);
    EXPECT_GT(t.during_deletes, 0);
    EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " faults after " << t.kills << " kills:" << listed(t.faults);
    // Some of the changes were made before their kill, some not.
    EXPECT_GT(t.saves_on_file, 0);
    EXPECT_GT(t.deletes_on_file, 0);
    EXPECT_LT(t.saves_on_file + t.deletes_on_file, t.during_saves + t.during_deletes);
    // The callers were charged and saw their balances go down.
    EXPECT_GT(t.charges, 100);
    EXPECT_GT(t.balances_seen, 50);
    EXPECT_GT(t.ticks_counted, 50);
    EXPECT_GT(t.out_of_credit, 0);
    std::printf("%d kills: %d in ticks, %d in saves (%d on file after), %d in deletes (%d on file after); "
                "%d kills as a credit ran out; %lld charges, %lld balances seen, %lld ticks counted\n",
                t.kills, t.during_ticks, t.during_saves, t.saves_on_file, t.during_deletes, t.deletes_on_file,
                t.out_of_credit, static_cast<long long>(t.charges), static_cast<long long>(t.balances_seen),
                static_cast<long long>(t.ticks_counted));
}

// A host killed again and again while it folds a long journal tail at
// start-up (the fold's transactions cut at random places), then let start:
// every row is on the ledger once, each balance is its opening less its
// charges, the chains unbroken.
TEST(CrashJournal, KillsInsideTheFoldLoseAndDoubleNothing) {
    const unsigned s = seed();
    SCOPED_TRACE(fmt::format("CRASH_SEED={}", s));
    std::mt19937 random(s);
    Demo demo = make_demo(kModules);
    constexpr int kRows = 150'000;
    plant_journal_tail(demo, kRows, 4096, false);
    int kills_while_folding = 0, partly_folded = 0;
    for (int kill = 0; kill < 6; ++kill) {
        HostProcess host(kProgram, demo, kBase, kSpeed, false);
        const int wait_ms = 60 * (kill + 1) + std::uniform_int_distribution<int>(0, 120)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        if (host.error_output().find("telnet 127.0.0.1") == std::string::npos) ++kills_while_folding;
        host.kill();
        const std::vector<std::string> faults = check_folder(demo, Expectations{{test_schedule(demo)}, {}, {}}, false);
        EXPECT_TRUE(faults.empty()) << "after kill " << kill << ":" << listed(faults);
        const int64_t folded = charge_rows(demo);
        if (folded > 0 && folded < kRows) ++partly_folded;
    }
    EXPECT_GT(kills_while_folding, 0);
    EXPECT_GT(partly_folded, 0) << "no kill came inside the fold";
    {
        HostProcess host(kProgram, demo, kBase, kSpeed);  // serves: the tail is folded
        host.kill();
    }
    EXPECT_EQ(charge_rows(demo), kRows);
    const std::vector<std::string> faults = check_folder(demo, Expectations{{test_schedule(demo)}, {}, {}});
    EXPECT_TRUE(faults.empty()) << listed(faults);
}

// A batch torn by a kill inside its write: the host starts, cuts it off and
// folds every whole batch before it; the torn rows are never charged.
TEST(CrashJournal, ATornBatchIsCutAndNeverFolded) {
    Demo demo = make_demo(kModules);
    constexpr int kRows = 3 * 500;
    plant_journal_tail(demo, kRows, 500, true);
    {
        HostProcess host(kProgram, demo, kBase, kSpeed);
        EXPECT_NE(host.error_output().find("CHARGE JOURNAL TAIL CUT"), std::string::npos) << host.error_output();
        host.kill();
    }
    EXPECT_EQ(charge_rows(demo), kRows);
    const std::vector<std::string> faults = check_folder(demo, Expectations{{test_schedule(demo)}, {}, {}});
    EXPECT_TRUE(faults.empty()) << listed(faults);
}

TEST(CrashAcknowledged, AFormSaveAcknowledgedIsOnFileAfterAKill) {
    const unsigned s = seed();
    SCOPED_TRACE(fmt::format("CRASH_SEED={}", s));
    Campaign c;
    c.kills = 30;
    c.aim = Aim::acknowledged;
    c.changes = {Change::save};
    KillRun run(c, s);
    const Tally t = run.go();
    EXPECT_EQ(t.acknowledged, c.kills);
    EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " faults after " << t.kills << " kills:" << listed(t.faults);
}

TEST(CrashAcknowledged, AConsoleDeleteAcknowledgedIsOnFileAfterAKill) {
    const unsigned s = seed();
    SCOPED_TRACE(fmt::format("CRASH_SEED={}", s));
    Campaign c;
    c.kills = 30;
    c.aim = Aim::acknowledged;
    c.changes = {Change::remove};  // a save first whenever there is nothing to delete
    KillRun run(c, s);
    const Tally t = run.go();
    EXPECT_EQ(t.acknowledged, c.kills);
    EXPECT_TRUE(t.faults.empty()) << t.faults.size() << " faults after " << t.kills << " kills:" << listed(t.faults);
}

TEST(CrashPlanted, ASaveSplitInTwoTransactionsIsCaught) {
    const unsigned s = seed();
    SCOPED_TRACE(fmt::format("CRASH_SEED={}", s));
    Campaign c;
    c.program = kSplitSaveProgram;
    c.kills = 60;
    c.changes = {Change::save, Change::remove};
    c.max_kill_delay_ms = 250;  // the copy waits 100 ms between its two halves
    c.stop_at_first_fault = true;
    KillRun run(c, s);
    const Tally t = run.go();
    ASSERT_FALSE(t.faults.empty()) << "the split save went unnoticed in " << t.kills << " kills";
    bool schedule_caught = false;
    for (const std::string &f : t.faults) schedule_caught = schedule_caught || f.find("wholly none of") != std::string::npos;
    EXPECT_TRUE(schedule_caught) << listed(t.faults);
    std::printf("caught after %d kills:%s\n", t.kills, listed(t.faults).c_str());
}

}  // namespace
}  // namespace bbshost::crash
