// locked_charges_test.cpp - another process holding the data files never
// changes what a caller is charged: VELKO on the real host charges pre-paid,
// post-paid-below-zero and post-paid-with-credit callers (and callers on a
// free line) while a second connection holds BEGIN EXCLUSIVE on the files
// across several ticks, and the ledger comes out the same as in the same run
// without the lock: the same rows with the same class flag, amount, charge
// and balance, each written once, each at the moment of the tick that made
// it, and nobody logged off.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../velko/support/velko_test_host.h"
#include "bbshost/accounts/charge_backlog.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/loop/event_loop.h"
#include "bbshost/records/database.h"
#include "bbshost/sessions/channels.h"

namespace {

using bbshost::TestHost;
using velko_test::rate_entry;
using velko_test::surcharge_entry;

// A connection of another process to one file of the data folder.
class OtherConnection {
public:
    explicit OtherConnection(const std::filesystem::path &path) {
        EXPECT_EQ(sqlite3_open_v2(path.string().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK)
            << path;
    }
    ~OtherConnection() { sqlite3_close(db_); }
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;
    int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    sqlite3 *handle() { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// The callers of every run: who they are, where and with what balance.
struct Caller {
    int16_t channel;
    const char *user_id;
    const char *class_name;
    int64_t credits;
};
const Caller kCallers[] = {
    {0, "PREPAID", "USER", 100000},       // group 1: the rate
    {1, "SURCHARGED", "VIP", 100000},     // group 1: the rate and VIP's surcharge
    {2, "OWING", "POSTPAID", -50},        // post-paid, below zero
    {3, "AHEAD", "POSTPAID", 1000},       // post-paid, with credit
    {4, "FREE", "USER", 100000},          // group 2, a free line: charges of 0
    {5, "FREEOWING", "POSTPAID", -50},    // post-paid below zero on the free line
};
constexpr int kCallerCount = static_cast<int>(std::size(kCallers));

constexpr int kTicksBefore = 2;  // ticks before the lock
constexpr int kTicksLocked = 5;  // ticks while every file is held
constexpr int kTicksAfter = 2;   // ticks after it goes
constexpr int kTicks = kTicksBefore + kTicksLocked + kTicksAfter;
constexpr int kRateChangeTick = 3;  // counted from 0
constexpr int kLaterRate = 20;

// What a ledger row says, its time aside; and its time.
struct Row {
    std::string time;
    std::string charge;  // channel, user, class, group, amount, charged, flag, kind, balance
};

std::vector<Row> time_rows(const std::filesystem::path &folder) {
    OtherConnection reader(folder / "host.db");
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(reader.handle(),
                                 "SELECT time, channel, user_id, class_name, channel_group, amount, charged, "
                                 "flag, kind, balance FROM ledger WHERE kind = 1 ORDER BY id",
                                 -1, &st, nullptr),
              SQLITE_OK);
    std::vector<Row> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row row;
        row.time = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        for (int column = 1; column < 10; ++column) {
            if (column > 1) row.charge += ' ';
            row.charge += reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return rows;
}

// The data files of FOLDER: host.db and every record file.
std::vector<std::filesystem::path> data_files(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> files{folder / "host.db"};
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".DAT") files.push_back(entry.path());
    return files;
}

// Which files another process holds while the lock is on.
enum class Held { nothing, every_file, class_file, host_db };
const char *name_of(Held held) {
    switch (held) {
    case Held::nothing: return "nothing";
    case Held::every_file: return "every data file";
    case Held::class_file: return "CLASSES.DAT";
    case Held::host_db: return "host.db";
    }
    return "";
}
std::vector<std::filesystem::path> held_files(Held held, const std::filesystem::path &folder) {
    switch (held) {
    case Held::nothing: return {};
    case Held::every_file: return data_files(folder);
    case Held::class_file: return {folder / "CLASSES.DAT"};
    case Held::host_db: return {folder / "host.db"};
    }
    return {};
}

struct RunResult {
    std::vector<Row> rows;
    // Per tick, the host clock's moment just after the second in which it
    // ran: its rows are at this moment or one second before.
    std::vector<std::string> tick_ends;
    std::vector<int> logged_on;  // channels with a user at the end
    size_t kept_at_end = 0;
    size_t rows_at_release = 0;  // ledger rows on file when the lock went
};

std::string clock_moment(TestHost &host) {
    const bbshost::ContextScope scope(host.host().context());
    return bbshost::format_moment(bbshost::host_clock().time_of_day());
}

// Gives a commit handed to the commit thread the real time it takes: the
// loop serves (posted calls, no host time) until the commit thread's wake
// has settled it, as the running host's loop does (or a generous real-time
// limit passes). The settable clock moves on in no real time while the
// commit syncs the disk in real time: without this, one commit (the kept
// charges', say, with a tick due behind it) could outlast any limit of host
// seconds, which under the host's real clock, where a commit takes
// milliseconds, it never does.
void let_commit_end(TestHost &host) {
    const bbshost::ContextScope scope(host.host().context());
    const bbshost::Database &db = host.host().database();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (db.commit_pending() && std::chrono::steady_clock::now() < deadline) host.host().loop().run_once(100);
}

// Moves the clock on a second at a time until the next tick has charged
// every caller (or a generous limit of host time passes); returns false when
// it did not. A commit begun in a second ends in it.
bool next_tick(TestHost &host, RunResult &result) {
    for (int second = 0; second < 120; ++second) {
        host.advance(1);
        let_commit_end(host);
        const size_t charges = velko_test::calls_named(host.take_trace(), "charge_channel").size();
        if (charges == 0) continue;
        EXPECT_EQ(charges, size_t(kCallerCount)) << "one tick charges every caller once";
        result.tick_ends.push_back(clock_moment(host));
        host.settle();  // a commit on the commit thread ends before anything else
        return true;
    }
    return false;
}

// One run: the callers on, kTicks ticks, with the files HELD by another
// process during the middle kTicksLocked of them; BACKGROUND: the ticks
// commit on the commit thread, as under `bbshost run`.
RunResult charge_run(Held held, bool background) {
    velko_test::VelkoOptions options;
    options.background_commits = background;
    options.class_flag = true;
    // Group 1 on Mondays: 10 from 08:00, 20 from 12:01 - a change that the
    // fourth tick, the second to refresh group 1, finds in both runs, under
    // the lock too.
    options.seed.rates = {rate_entry(1, 1, "08:00", 10), rate_entry(1, 1, "12:01", kLaterRate)};
    options.seed.surcharges = {surcharge_entry("VIP", 5, 0)};
    auto host = velko_test::start_velko(options);
    for (const Caller &c : kCallers) {
        bbshost::TestUser user;
        user.user_id = c.user_id;
        user.class_name = c.class_name;
        user.credits = c.credits;
        host->log_on(c.channel, user);
    }
    host->settle();  // the logons commit on the commit thread too
    host->trace(true);
    host->take_trace();
    RunResult result;
    for (int tick = 0; tick < kTicksBefore; ++tick) EXPECT_TRUE(next_tick(*host, result));
    {
        std::vector<std::unique_ptr<OtherConnection>> others;
        for (const auto &file : held_files(held, host->data_folder())) {
            others.push_back(std::make_unique<OtherConnection>(file));
            EXPECT_EQ(others.back()->exec("BEGIN EXCLUSIVE"), SQLITE_OK) << file;
        }
        for (int tick = 0; tick < kTicksLocked; ++tick) EXPECT_TRUE(next_tick(*host, result));
        for (auto &other : others) EXPECT_EQ(other->exec("COMMIT"), SQLITE_OK);
        result.rows_at_release = time_rows(host->data_folder()).size();
    }
    for (int tick = 0; tick < kTicksAfter; ++tick) EXPECT_TRUE(next_tick(*host, result));
    host->settle();
    result.kept_at_end = [&] {
        const bbshost::ContextScope scope(host->host().context());
        return bbshost::kept_charge_count();
    }();
    for (const Caller &c : kCallers)
        if (bbshost::is_logged_on(host->session(c.channel).status)) result.logged_on.push_back(c.channel);
    host->trace(false);
    result.rows = time_rows(host->data_folder());
    return result;
}

// The moment a row of a tick must carry: that of the second the tick ran in.
bool at_tick(const std::string &time, const std::string &tick_end) {
    const std::optional<bbshost::CivilTime> end = bbshost::parse_moment(tick_end);
    return time == tick_end || (end && bbshost::format_moment(bbshost::add_seconds(*end, -1)) == time);
}

TEST(LockedFiles, ALockHeldAcrossTicksChangesNoCharge) {
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "commits on the commit thread" : "commits on the loop");
        testing::internal::CaptureStderr();
        const RunResult free_run = charge_run(Held::nothing, background);
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(free_run.tick_ends.size(), size_t(kTicks));
        ASSERT_EQ(free_run.rows.size(), size_t(kTicks * kCallerCount));
        ASSERT_EQ(free_run.logged_on.size(), size_t(kCallerCount)) << log;
        // The first caller (the rate alone) shows when the rate changed.
        for (int tick = 0; tick < kTicks; ++tick) {
            const std::string &first = free_run.rows[size_t(tick * kCallerCount)].charge;
            EXPECT_TRUE(first.starts_with(
                fmt::format("0 PREPAID USER 1 {} ", tick < kRateChangeTick ? 10 : kLaterRate)))
                << "tick " << tick << ": " << first;
        }

        for (Held held : {Held::every_file, Held::class_file, Held::host_db}) {
            SCOPED_TRACE(name_of(held));
            testing::internal::CaptureStderr();
            const RunResult run = charge_run(held, background);
            log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(run.kept_at_end, 0u) << log;
            EXPECT_EQ(run.logged_on, free_run.logged_on) << "nobody is logged off because of a lock\n" << log;
            EXPECT_EQ(run.tick_ends.size(), size_t(kTicks));
            EXPECT_EQ(run.rows.size(), free_run.rows.size()) << log;
            const size_t compared = std::min(run.rows.size(), free_run.rows.size());
            int differ = static_cast<int>(std::max(run.rows.size(), free_run.rows.size()) - compared);
            for (size_t i = 0; i < compared; ++i) {
                const size_t tick = i / kCallerCount;
                if (run.rows[i].charge != free_run.rows[i].charge) ++differ;
                EXPECT_EQ(run.rows[i].charge, free_run.rows[i].charge) << "row " << i << " (tick " << tick << ")";
                if (tick >= run.tick_ends.size()) continue;
                EXPECT_TRUE(at_tick(run.rows[i].time, run.tick_ends[tick]))
                    << "row " << i << " at " << run.rows[i].time << ", its tick ran by " << run.tick_ends[tick];
            }
            EXPECT_EQ(differ, 0) << log;
            // A lock on host.db keeps the charges made under it off the
            // ledger until it goes: they are written later, at their own
            // moments. One on the class file alone lets them be written.
            const int ticks_on_file = held == Held::class_file ? kTicksBefore + kTicksLocked : kTicksBefore;
            EXPECT_EQ(run.rows_at_release, size_t(ticks_on_file * kCallerCount));
            std::cout << "[ figures  ] " << name_of(held) << " held, " << (background ? "commit thread" : "loop")
                      << ": " << kTicksLocked << " ticks under the lock, " << compared << " charges compared, "
                      << differ << " differ\n";
        }
    }
}

}  // namespace
