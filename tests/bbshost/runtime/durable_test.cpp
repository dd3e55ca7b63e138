// durable_test.cpp - nothing lost when the data files cannot be written: the
// host with VELKO on real SQLite files whose writes fail (another connection
// holding host.db, the disk full, the files read-only, no file descriptor
// left), the charges synced to the charge journal and folded into host.db
// once it can be written, the charges kept in memory while the journal
// cannot be written, and a routine's output held until its commit.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>
#include <csignal>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../velko/support/velko_test_host.h"
#include "bbshost/accounts/charge_backlog.h"
#include "bbshost/journal/journal_service.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"
#include "bbshost/sessions/channel_output.h"
#include "velko/core/module_data.h"

namespace {

using bbshost::TestHost;
using velko_test::rate_entry;
using velko_test::start_velko;
using velko_test::VelkoOptions;

constexpr int RATE = 10;  // group 1's rate in the tests, per tick

// A second connection to a file of the data folder, as another process
// would hold it.
class OtherConnection {
public:
    explicit OtherConnection(const std::filesystem::path &path) {
        EXPECT_EQ(sqlite3_open(path.string().c_str(), &db_), SQLITE_OK);
    }
    ~OtherConnection() { sqlite3_close(db_); }
    int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    int64_t number(const std::string &sql) {
        sqlite3_stmt *st = nullptr;
        int64_t n = -1;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }

private:
    sqlite3 *db_ = nullptr;
};

// The ledger as another reader sees it: time and user of each row, in order.
struct Ledger {
    int64_t rows = 0;
    int64_t charged = 0;
    int64_t repeated = 0;  // rows with the time and user of an earlier row
};
Ledger read_ledger(const std::filesystem::path &folder) {
    OtherConnection reader(folder / "host.db");
    Ledger l;
    // The callers' rows only: a sysop on a free line books charges of 0.
    l.rows = reader.number("SELECT count(*) FROM ledger WHERE kind = 1 AND user_id LIKE 'CALLER%'");
    l.charged = reader.number(
        "SELECT coalesce(sum(charged), 0) FROM ledger WHERE kind = 1 AND user_id LIKE 'CALLER%'");
    l.repeated = reader.number(
        "SELECT count(*) FROM (SELECT 1 FROM ledger WHERE kind = 1 AND user_id LIKE 'CALLER%' "
        "GROUP BY time, user_id HAVING count(*) > 1)");
    return l;
}

bbshost::TestUser caller(const std::string &id) {
    bbshost::TestUser u;
    u.user_id = id;
    u.class_name = "USER";
    u.credits = 100000;
    return u;
}

// The host with VELKO, rate RATE on group 1 and the given callers logged on
// to channels 0, 1, ...
std::unique_ptr<TestHost> charged_host(int callers, bool background_commits = false) {
    VelkoOptions options;
    options.background_commits = background_commits;
    auto host = start_velko(options);
    current_rates[1] = RATE;
    for (int i = 0; i < callers; ++i)
        host->log_on(static_cast<int16_t>(i), caller("CALLER" + std::to_string(i)));
    host->settle();  // the logons' own commits, on the commit thread with background commits
    return host;
}

sqlite3 *host_connection() { return bbshost::active_database()->handle(); }

// Every caller's balance is what the ledger charged them, ticks × callers rows
// were written, none twice.
void expect_every_tick_charged_once(TestHost &host, int callers, int ticks) {
    const Ledger l = read_ledger(host.data_folder());
    EXPECT_EQ(l.rows, int64_t(callers) * ticks);
    EXPECT_EQ(l.charged, int64_t(callers) * ticks * RATE);
    EXPECT_EQ(l.repeated, 0);
    for (int i = 0; i < callers; ++i)
        EXPECT_EQ(host.balance("CALLER" + std::to_string(i)), 100000 - int64_t(ticks) * RATE) << i;
}

TEST(LockedDatabase, TheTickWaitsOnTheLoopAndChargesOnceWhenTheLockGoes) {
    auto host = charged_host(2);
    host->log_on(4, velko_test::sysop_user());
    host->advance(15);
    expect_every_tick_charged_once(*host, 2, 1);

    testing::internal::CaptureStderr();
    OtherConnection other(host->data_folder() / "host.db");
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    host->advance(15);  // the tick is due: it waits, and the loop goes on
    EXPECT_EQ(bbshost::waiting_routine_calls(), 1u);
    // Meanwhile the sysop's console serves from the record files.
    host->enter_module(4, "VELKO", "go");
    host->take_output(4);
    host->send_line(4, "R L");
    EXPECT_NE(host->take_output(4).find("End of the list"), std::string::npos);
    host->advance(2);
    EXPECT_EQ(bbshost::waiting_routine_calls(), 1u);
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    host->advance(1);
    EXPECT_EQ(bbshost::waiting_routine_calls(), 0u);
    EXPECT_EQ(bbshost::kept_charge_count(), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("a timer routine waits: the data files are busy (host.db"),
              std::string::npos) << log;
    EXPECT_NE(log.find("a timer routine waited "), std::string::npos) << log;
    expect_every_tick_charged_once(*host, 2, 2);
    host->advance(15);
    expect_every_tick_charged_once(*host, 2, 3);
}

TEST(LockedDatabase, AHeldWriteLockAlsoMakesTheTickWait) {
    auto host = charged_host(1);
    OtherConnection other(host->data_folder() / "host.db");
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);  // its write lock only
    testing::internal::CaptureStderr();
    host->advance(15);
    EXPECT_EQ(bbshost::waiting_routine_calls(), 1u);
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    host->advance(1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bbshost::waiting_routine_calls(), 0u);
    expect_every_tick_charged_once(*host, 1, 1);
}

// A lock held longer than the tick waits: the tick runs anyway, its
// charges are synced to the journal (none kept), and folded into host.db,
// once each, when the lock goes.
TEST(LockedDatabase, ALockHeldLongerThanTheWaitLeavesTheChargesInTheJournalUntilItGoes) {
    auto host = charged_host(3);
    host->advance(15);
    OtherConnection other(host->data_folder() / "host.db");
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    testing::internal::CaptureStderr();
    const bbshost::JournalFigures before = bbshost::journal_figures();
    host->advance(15 + bbshost::DEFER_LIMIT_MS / 1000 + 1);  // the tick runs anyway
    EXPECT_EQ(bbshost::waiting_routine_calls(), 0u);
    EXPECT_EQ(bbshost::kept_charge_count(), 0u);
    const bbshost::JournalFigures during = bbshost::journal_figures();
    EXPECT_EQ(during.synced, before.synced + 3);
    EXPECT_EQ(during.unfolded, 3u);
    EXPECT_EQ(during.folded, before.synced);
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    // What the host shows is what it charged, folded or not.
    EXPECT_EQ(host->balance("CALLER0"), 100000 - 2 * RATE);
    host->advance(2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("CHARGE FOLD WAITS: "), std::string::npos) << log;
    EXPECT_NE(log.find("charge fold goes on"), std::string::npos) << log;
    EXPECT_EQ(bbshost::journal_figures().unfolded, 0u);
    expect_every_tick_charged_once(*host, 3, 2);
    OtherConnection reader(host->data_folder() / "host.db");
    EXPECT_EQ(reader.number("SELECT count(*) FROM ledger WHERE time = '2024-03-04 12:00:35'"), 3);
    host->advance(15);
    expect_every_tick_charged_once(*host, 3, 3);
}

TEST(LockedDatabase, AnIdleTickTakesNoLockYetSeesAnotherProcessesRateChange) {
    auto host = charged_host(0);
    if (!bbshost::ChangeWatch().available()) GTEST_SKIP() << "no inotify instance for this user";
    host->advance(15);  // reads the rate file
    host->advance(15);  // finds it unchanged, and keeps it in memory
    host->advance(15);  // answered from memory: the next tick begins without locks
    {
        // Another process holds every data file: the tick neither waits nor fails.
        std::vector<std::unique_ptr<OtherConnection>> others;
        for (const char *name : {"host.db", "VELKOATE.DAT", "VELKOCLS.DAT", "VELKOCS.DAT", "CLASSES.DAT"}) {
            others.push_back(std::make_unique<OtherConnection>(host->data_folder() / name));
            ASSERT_EQ(others.back()->exec("BEGIN EXCLUSIVE"), SQLITE_OK) << name;
        }
        testing::internal::CaptureStderr();
        for (int tick = 0; tick < 3; ++tick) {
            host->advance(15);
            EXPECT_EQ(bbshost::waiting_routine_calls(), 0u);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("waits"), std::string::npos) << log;
        for (auto &other : others) ASSERT_EQ(other->exec("COMMIT"), SQLITE_OK);
    }
    // It is 12:01:30. Another process makes group 1's rate 7 from 12:02 on;
    // the refresh of group 1 (every third tick) during that minute puts it
    // in force.
    {
        bbshost::Database other(host->data_folder(), bbshost::Database::Create::Never);
        bbshost::RecordFile rates(other, host->data_folder() / "VELKOATE.DAT", sizeof(RateEntry));
        const RateEntry entry = rate_entry(1, 1, "12:02", 7);  // 2024-03-04 is a Monday
        ASSERT_TRUE(rates.insert(&entry));
    }
    EXPECT_EQ(current_rates[1], RATE);
    for (int tick = 0; tick < 6; ++tick) host->advance(15);
    EXPECT_EQ(current_rates[1], 7);
}

// ---- the tick's commit on the commit thread ------------------------------------

// A reader of another process holding its shared lock on host.db, so that a
// commit to it waits; released from any thread.
class HeldReader {
public:
    explicit HeldReader(const std::filesystem::path &folder) : other_(folder / "host.db") {
        EXPECT_EQ(other_.exec("BEGIN"), SQLITE_OK);
        EXPECT_GE(other_.number("SELECT count(*) FROM ledger"), 0);  // takes the shared lock
    }
    ~HeldReader() { release(); }
    void release() {
        if (!released_.exchange(true)) other_.exec("COMMIT");
    }
    bool released() const { return released_; }

private:
    OtherConnection other_;
    std::atomic<bool> released_{false};
};

TEST(BackgroundCommit, TheTickChargesTheSameWhereverItCommits) {
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "on the commit thread" : "on the loop");
        auto host = charged_host(3, background);
        for (int tick = 1; tick <= 3; ++tick) {
            host->advance(15);
            host->settle();
            expect_every_tick_charged_once(*host, 3, tick);
        }
        EXPECT_EQ(bbshost::kept_charge_count(), 0u);
    }
}

// The commit that waits for the reader below: the logoff of the third
// caller (charged_host(3)), whose end writes host.db (sessions_on). A tick
// writes no SQL: its charges go to the journal.
void log_off_and_commit_later(TestHost &host) { host.host().log_off(2); }

TEST(BackgroundCommit, TheLoopServesWhileTheCommitWaits) {
    auto host = charged_host(3, true);
    bbshost::Database &db = host->host().database();
    HeldReader reader(host->data_folder());
    db.set_busy_wait(60'000);  // the commit waits for the reader as long as it reads
    log_off_and_commit_later(*host);  // its commit cannot end yet
    EXPECT_TRUE(db.commit_pending());
    // Should the loop wait for the commit, the reader goes after a while and
    // the check below fails instead of the test hanging.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !reader.released(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.release();
    });
    bool ran = false;
    bool reader_still_held = false;
    host->host().loop().post([&] {
        ran = true;
        reader_still_held = !reader.released();
    });
    host->host().loop().run_once(0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(reader_still_held) << "the loop waited for the commit";
    reader.release();
    watchdog.join();
    host->settle();
    EXPECT_FALSE(db.commit_pending());
    host->advance(15);
    host->settle();
    expect_every_tick_charged_once(*host, 2, 1);
}

TEST(BackgroundCommit, ALateWakeLeavesTheNextCommitRunningAndItsOwnWakeSettlesIt) {
    auto host = charged_host(3, true);
    bbshost::Database &db = host->host().database();
    HeldReader reader(host->data_folder());
    db.set_busy_wait(60'000);
    log_off_and_commit_later(*host);  // the commit waits for the reader
    ASSERT_TRUE(db.commit_pending());
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !reader.released(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reader.release();
    });
    // The wake of an earlier commit, already settled, handled only now.
    db.settle_ended();
    EXPECT_TRUE(db.commit_pending());
    EXPECT_FALSE(reader.released()) << "the loop waited for the running commit";
    reader.release();
    watchdog.join();
    // Its own wake, posted once it has ended, settles it: the loop turns
    // until then, with a generous deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (db.commit_pending() && std::chrono::steady_clock::now() < deadline) host->host().loop().run_once(100);
    EXPECT_FALSE(db.commit_pending());
    host->advance(15);
    host->settle();
    expect_every_tick_charged_once(*host, 2, 1);
}

TEST(BackgroundCommit, ATickDueWhileTheLastCommitRunsComesAfterIt) {
    auto host = charged_host(3, true);
    bbshost::Database &db = host->host().database();
    HeldReader reader(host->data_folder());
    db.set_busy_wait(60'000);
    testing::internal::CaptureStderr();
    log_off_and_commit_later(*host);
    host->advance(15);  // the tick: queued behind the commit, the loop not held
    EXPECT_EQ(bbshost::waiting_routine_calls(), 1u);
    EXPECT_EQ(bbshost::journal_figures().synced, 0u);  // nothing charged yet
    reader.release();
    host->settle();     // the commit ends
    host->advance(1);   // and the tick that waited runs, and syncs its rows
    host->settle();
    EXPECT_EQ(bbshost::waiting_routine_calls(), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("waits: the data files are busy"), std::string::npos) << log;
    expect_every_tick_charged_once(*host, 2, 1);
    // The next tick comes a period after the one that waited, wherever in
    // its second that one ran.
    for (int second = 0; second < 20 && read_ledger(host->data_folder()).rows < 4; ++second) {
        host->advance(1);
        host->settle();
    }
    expect_every_tick_charged_once(*host, 2, 2);
}

// A reader of host.db holding its lock past every wait: the tick neither
// waits for it nor keeps a charge; its rows are synced and folded once the
// reader goes, and its output went out at once.
TEST(BackgroundCommit, AReaderOfHostDbDelaysOnlyTheFold) {
    auto host = charged_host(2, true);
    host->advance(15);
    host->settle();
    HeldReader reader(host->data_folder());
    testing::internal::CaptureStderr();
    host->advance(15);
    host->settle();
    EXPECT_EQ(bbshost::kept_charge_count(), 0u);
    EXPECT_EQ(bbshost::waiting_routine_calls(), 0u);
    EXPECT_EQ(bbshost::journal_figures().synced, 4u);
    reader.release();
    host->advance(1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("NOT SAVED"), std::string::npos) << log;
    EXPECT_EQ(log.find("CHARGES KEPT"), std::string::npos) << log;
    EXPECT_EQ(bbshost::journal_figures().unfolded, 0u) << log;
    expect_every_tick_charged_once(*host, 2, 2);
}

TEST(BackgroundCommit, ShutdownWaitsForTheCommitAndFoldsWhatIsLeft) {
    auto host = charged_host(3, true);
    const std::filesystem::path folder = host->data_folder();
    host->advance(15);
    host->settle();
    HeldReader reader(folder);
    host->host().database().set_busy_wait(60'000);
    host->advance(15);  // these rows cannot be folded while the reader reads
    log_off_and_commit_later(*host);
    ASSERT_TRUE(host->host().database().commit_pending());
    // Whenever the reader goes, the commit then ends and the fold goes on;
    // shutdown waits for both.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.release();
    });
    host->shutdown();
    release.join();
    const Ledger l = read_ledger(folder);
    EXPECT_EQ(l.rows, 6);
    EXPECT_EQ(l.charged, 6 * RATE);
}

// Faults that make writes fail on the host's own connection, and undo it.
struct WriteFault {
    const char *name;
    void (*make)();
    void (*clear)();
};

const WriteFault write_faults[] = {
    {"disk full",
     [] {
         // No page beyond those there are: the ledger's next page cannot be had.
         const int pages = [] {
             sqlite3_stmt *st = nullptr;
             sqlite3_prepare_v2(host_connection(), "PRAGMA main.page_count", -1, &st, nullptr);
             sqlite3_step(st);
             const int n = sqlite3_column_int(st, 0);
             sqlite3_finalize(st);
             return n;
         }();
         sqlite3_exec(host_connection(),
                      ("PRAGMA main.max_page_count = " + std::to_string(pages)).c_str(), nullptr,
                      nullptr, nullptr);
     },
     [] {
         sqlite3_exec(host_connection(), "PRAGMA main.max_page_count = 1073741823", nullptr,
                      nullptr, nullptr);
     }},
    {"read-only",
     [] { sqlite3_exec(host_connection(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr); },
     [] { sqlite3_exec(host_connection(), "PRAGMA query_only = 0", nullptr, nullptr, nullptr); }},
};

// host.db cannot be written on the loop's connection: the ticks' charges
// do not touch it, and are on the ledger all the same.
TEST(UnwritableFiles, AnUnwritableHostDbOnTheLoopKeepsNoCharge) {
    for (const WriteFault &fault : write_faults) {
        SCOPED_TRACE(fault.name);
        auto host = charged_host(4);
        host->advance(15);
        testing::internal::CaptureStderr();
        fault.make();
        host->advance(45);
        EXPECT_EQ(bbshost::kept_charge_count(), 0u);
        fault.clear();
        testing::internal::GetCapturedStderr();
        expect_every_tick_charged_once(*host, 4, 4);
    }
}

// No file of the process may grow past a size, as on a full disk: the
// journal's next batch cannot be written. SIGXFSZ is ignored meanwhile (the
// write then fails with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = saved_;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() { lift(); }
    void lift() {
        if (lifted_) return;
        lifted_ = true;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
    bool lifted_ = false;
};

// The journal's file full: each tick's rows are kept in memory, in the
// order charged, and written with the first batch that can be, each once.
// (The log is captured to a file too: the journal is made larger than what
// the log writes meanwhile, so that only the journal meets the limit.)
constexpr int kTicksBeforeTheLimit = 20;

// N ticks, each one's commit ended before the next.
void ticks(TestHost &host, int n) {
    for (int i = 0; i < n; ++i) {
        host.advance(15);
        host.settle();
    }
}

TEST(UnwritableFiles, AFullJournalKeepsTheChargesAndWritesThemInOrderOnceItCanBeWritten) {
    auto host = charged_host(4);
    host->advance(15 * kTicksBeforeTheLimit);
    testing::internal::CaptureStderr();
    {
        FileSizeLimit full(static_cast<rlim_t>(bbshost::journal_figures().journal_bytes + 10));
        host->advance(45);  // three ticks while the journal is full
        EXPECT_EQ(bbshost::kept_charge_count(), 3u * 4u);
        const auto kept = bbshost::kept_charges();
        for (size_t i = 1; i < kept.size(); ++i)
            EXPECT_TRUE(kept[i - 1].time < kept[i].time ||
                        (kept[i - 1].time == kept[i].time && kept[i - 1].channel < kept[i].channel))
                << i;
        // The host charged them: its balances say so.
        EXPECT_EQ(host->balance("CALLER0"), 100000 - (kTicksBeforeTheLimit + 3) * RATE);
    }
    host->advance(15);  // the next tick writes the kept charges first, then its own
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bbshost::kept_charge_count(), 0u);
    EXPECT_NE(log.find("CHARGES KEPT: 4 charge(s) could not be written"), std::string::npos) << log;
    EXPECT_NE(log.find("File too large"), std::string::npos) << log;
    EXPECT_NE(log.find("KEPT CHARGES WRITTEN: 12 charge(s), the oldest of 2024-03-04 12:05:15"), std::string::npos)
        << log;
    expect_every_tick_charged_once(*host, 4, kTicksBeforeTheLimit + 4);
    OtherConnection reader(host->data_folder() / "host.db");
    EXPECT_EQ(reader.number("SELECT count(*) FROM ledger l, ledger m WHERE m.id > l.id AND "
                            "(m.time < l.time OR (m.time = l.time AND m.channel < l.channel))"),
              0)
        << "the rows are in the order charged";
}

// Kept charges and no tick: the retry timer writes them.
TEST(UnwritableFiles, TheRetryTimerWritesKeptChargesWithoutATick) {
    auto host = charged_host(2, true);
    ticks(*host, kTicksBeforeTheLimit);
    testing::internal::CaptureStderr();
    {
        FileSizeLimit full(static_cast<rlim_t>(bbshost::journal_figures().journal_bytes + 10));
        host->advance(15);
        host->settle();
        ASSERT_EQ(bbshost::kept_charge_count(), 2u);
    }
    host->advance(2);  // the retry timer, before the next tick
    host->settle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bbshost::kept_charge_count(), 0u) << log;
    EXPECT_NE(log.find("KEPT CHARGES WRITTEN: 2 charge(s), the oldest of 2024-03-04 12:05:15"), std::string::npos)
        << log;
    expect_every_tick_charged_once(*host, 2, kTicksBeforeTheLimit + 1);
}

// Takes every free file descriptor up to a soft limit just above those in
// use, as a flood of connections would; gives them back when it goes.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit low = saved_;
        low.rlim_cur = static_cast<rlim_t>(highest + 8);
        setrlimit(RLIMIT_NOFILE, &low);
        for (;;) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            fds_.push_back(fd);
        }
    }
    ~DescriptorsTaken() { give_back(); }
    void give_back() {
        for (int fd : fds_) close(fd);
        fds_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    size_t count() const { return fds_.size(); }

private:
    rlimit saved_{};
    std::vector<int> fds_;
};

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif

// No descriptor left: the journal, open already, takes the ticks' rows;
// the fold, which needs one for its own journal file, waits until one is
// free, and nothing is kept or lost.
TEST(UnwritableFiles, NoDescriptorLeftDelaysOnlyTheFold) {
#ifdef SANITIZED_BUILD
    // The sanitizers' own checks open pipes: with no descriptor left they
    // report faults that are not there. The normal build runs this test.
    GTEST_SKIP() << "needs free descriptors for the sanitizers";
#endif
    auto host = charged_host(2);
    host->advance(15);
    testing::internal::CaptureStderr();
    {
        DescriptorsTaken taken;
        ASSERT_GT(taken.count(), 0u);
        host->advance(30);
        EXPECT_EQ(bbshost::kept_charge_count(), 0u);
        EXPECT_EQ(bbshost::journal_figures().synced, 6u);
        taken.give_back();
        host->advance(2);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bbshost::kept_charge_count(), 0u);
    EXPECT_EQ(bbshost::journal_figures().unfolded, 0u) << log;
    expect_every_tick_charged_once(*host, 2, 3);
}

TEST(UnwritableFiles, ChargesStillKeptAtShutdownAreLoggedOneByOne) {
    auto host = charged_host(2);
    host->advance(15 * kTicksBeforeTheLimit);
    testing::internal::CaptureStderr();
    FileSizeLimit full(static_cast<rlim_t>(bbshost::journal_figures().journal_bytes + 10));
    host->advance(15);
    host->shutdown();
    full.lift();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("UNWRITTEN CHARGE: 2024-03-04 12:05:15 channel 0 user CALLER0 class USER "
                       "group 1 amount 10 flag 0 kind 1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("UNWRITTEN CHARGE: 2024-03-04 12:05:15 channel 1 user CALLER1"),
              std::string::npos)
        << log;
}

// The console's delete: its message is sent only once the deletion is on
// file; when it cannot be written the sysop is told so instead.
class HeldOutput : public testing::Test {
protected:
    void SetUp() override {
        VelkoOptions options;
        options.seed.rates = {rate_entry(1, 0, "08:00", 5), rate_entry(2, 0, "09:00", 5)};
        host = start_velko(options);
        host->log_on(0, velko_test::sysop_user());
        host->enter_module(0, "VELKO", "go");
        host->take_output(0);
        bbshost::set_channel_output_sink(0, [this](int16_t, const std::string &text) {
            // What another process sees at the moment the text goes out.
            OtherConnection reader(host->data_folder() / "VELKOATE.DAT");
            deliveries.push_back({text, reader.number("SELECT count(*) FROM records")});
        });
    }
    void TearDown() override { bbshost::set_channel_output_sink(0, nullptr); }
    std::string delivered() const {
        std::string all;
        for (const auto &d : deliveries) all += d.first;
        return all;
    }
    std::unique_ptr<TestHost> host;
    std::vector<std::pair<std::string, int64_t>> deliveries;  // text, rate records on file
};

TEST_F(HeldOutput, ADeletesMessageGoesOutOnlyAfterItsCommit) {
    host->send_line(0, "R D 5");
    ASSERT_NE(delivered().find("deleted"), std::string::npos) << delivered();
    for (const auto &[text, records] : deliveries)
        if (text.find("deleted") != std::string::npos) {
            EXPECT_EQ(records, 0) << text;
        }
}

TEST_F(HeldOutput, AFailedDeleteShowsTheFailureAndNotTheMessage) {
    sqlite3_exec(host_connection(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    host->send_line(0, "R D 5");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(delivered().find("deleted"), std::string::npos) << delivered();
    EXPECT_NE(delivered().find("Not saved: the data files could not be written ("),
              std::string::npos)
        << delivered();
    EXPECT_NE(delivered().find("Nothing was changed."), std::string::npos);
    EXPECT_NE(log.find("NOT SAVED: a routine for channel 0 was rolled back"), std::string::npos)
        << log;
    // The rates in force, resolved again after the deletion (option 6), come
    // from the schedules still on file.
    EXPECT_EQ(delivered().find("Rates in force brought up to date"), std::string::npos) << delivered();
    EXPECT_EQ(current_rates[1], 5);
    sqlite3_exec(host_connection(), "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    OtherConnection reader(host->data_folder() / "VELKOATE.DAT");
    EXPECT_EQ(reader.number("SELECT count(*) FROM records"), 2);
    // Writable again, the same command works.
    deliveries.clear();
    host->send_line(0, "D 5");
    EXPECT_NE(delivered().find("deleted"), std::string::npos) << delivered();
    EXPECT_NE(delivered().find("Rates in force brought up to date"), std::string::npos) << delivered();
    EXPECT_EQ(current_rates[1], 0);
    EXPECT_EQ(reader.number("SELECT count(*) FROM records"), 0);
}

TEST_F(HeldOutput, AFormSaveThatCannotBeWrittenDoesNotLookLikeASuccess) {
    host->send_line(0, "R R");  // the class form, with no surcharge on file
    ASSERT_TRUE(bbshost::form_running(0));
    ASSERT_TRUE(bbshost::form_type(0, "VIP"));
    ASSERT_TRUE(bbshost::form_key(0, bbshost::FormKey::next));
    ASSERT_TRUE(bbshost::form_key(0, bbshost::FormKey::clear_field));  // the row shows 0
    ASSERT_TRUE(bbshost::form_type(0, "7"));
    ASSERT_TRUE(bbshost::form_key(0, bbshost::FormKey::done));
    sqlite3_exec(host_connection(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    deliveries.clear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bbshost::form_choose(0, "SAVE"));
    testing::internal::GetCapturedStderr();
    sqlite3_exec(host_connection(), "PRAGMA query_only = 0", nullptr, nullptr, nullptr);
    EXPECT_FALSE(bbshost::form_running(0));
    EXPECT_NE(delivered().find("Not saved: the data files could not be written ("),
              std::string::npos)
        << delivered();
    OtherConnection reader(host->data_folder() / "VELKOCS.DAT");
    EXPECT_EQ(reader.number("SELECT count(*) FROM records"), 0);
}

TEST(StartUp, StaleSuperJournalsAreRemoved) {
    testing::internal::CaptureStderr();
    TestHost host({.files = {{"host.db-mj12AB34CD", "left by a kill"}}});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(host.data_folder() / "host.db-mj12AB34CD"));
    EXPECT_NE(log.find("removed the stale super-journal host.db-mj12AB34CD"), std::string::npos)
        << log;
}

}  // namespace
