// stop_program_test.cpp - the bbshost program, started with every signal at
// its default action (as systemd or a terminal starts it), stopped with
// SIGTERM and with SIGINT while callers are on and charged at a fast clock:
// at random moments, and within 1.5 ms of a tick's journal appearing, so
// that the signal comes while the tick's transaction or its commit on the
// commit thread is under way. After each stop:
//   - the program ended with exit status 0, its last log line "stopped on
//     signal N";
//   - the module's shutdown ran (the trace shows it closing its files);
//   - every caller who was on was told the host is shutting down and was
//     disconnected;
//   - no journal is left in the data folder;
//   - every charge the trace shows is in the ledger once, and no other row;
//   - the folder passes the crash tests' checker (crash_harness.h): every
//     file whole, every balance its opening less its ledger rows.
//
// SERVICE_STOP_SEED=N repeats a run's random choices; every failure names it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "../crash/crash_harness.h"
#include "host_program.h"

namespace bbshost::test {
namespace {

namespace fs = std::filesystem;
using crash::Caller;
using crash::Demo;
using crash::now_ms;

const fs::path kProgram = fs::path(VELKO_BINARY_DIR) / "bin" / "bbshost";
const fs::path kModules = fs::path(VELKO_BINARY_DIR) / "bin" / "modules";
constexpr const char *kBase = "2026-12-21 08:00:00";  // a Monday
constexpr int64_t kRunSpacing = 6 * 3600;              // host seconds between the runs' clock starts
constexpr double kSpeed = 300;                          // a tick every 50 ms
constexpr int kStops = 8;                               // half SIGTERM, half SIGINT
constexpr const char *kGoodbye = "The host is shutting down. Goodbye.";
constexpr int kWaitMs = 20000;

unsigned seed() {
    if (const char *s = std::getenv("SERVICE_STOP_SEED")) return unsigned(std::strtoul(s, nullptr, 10));
    return std::random_device{}();
}

// (channel, amount asked, flag, kind) of one charge.
using Charge = std::tuple<int, int64_t, int, int>;

// The charges the trace lines of LOG show ("trace: charge_channel CH AMOUNT
// FLAG KIND").
std::multiset<Charge> traced_charges(const std::vector<std::string> &log) {
    std::multiset<Charge> charges;
    for (const std::string &line : log) {
        const size_t at = line.find("trace: charge_channel ");
        if (at == std::string::npos) continue;
        int channel = 0, flag = 0, kind = 0;
        long long amount = 0;
        if (std::sscanf(line.c_str() + at, "trace: charge_channel %d %lld %d %d", &channel, &amount, &flag, &kind) == 4)
            charges.emplace(channel, amount, flag, kind);
    }
    return charges;
}

// The ledger's charge rows after row AFTER.
std::multiset<Charge> ledger_charges(const fs::path &host_db, int64_t after) {
    std::multiset<Charge> charges;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(host_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << host_db << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return charges;
    }
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT channel, amount, flag, kind FROM ledger WHERE kind <> 0 AND id > ?", -1, &stmt,
                       nullptr);
    sqlite3_bind_int64(stmt, 1, after);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        charges.emplace(sqlite3_column_int(stmt, 0), sqlite3_column_int64(stmt, 1), sqlite3_column_int(stmt, 2),
                        sqlite3_column_int(stmt, 3));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return charges;
}

int64_t last_ledger_row(const fs::path &host_db) {
    sqlite3 *db = nullptr;
    int64_t id = 0;
    if (sqlite3_open_v2(host_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT coalesce(max(id), 0) FROM ledger", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) id = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return id;
}

// SQLite's journals (rollback, write-ahead, shared memory, super-journal)
// in FOLDER.
std::vector<std::string> journals_in(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        for (const char *mark : {"-journal", "-wal", "-shm", "-mj"})
            if (name.find(mark) != std::string::npos) found.push_back(name);
    }
    return found;
}

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Files made in a folder, as inotify reports them.
class CreationWatch {
public:
    explicit CreationWatch(const fs::path &folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0)
            throw std::runtime_error("inotify on " + folder.string());
    }
    ~CreationWatch() { ::close(fd_); }
    CreationWatch(const CreationWatch &) = delete;
    CreationWatch &operator=(const CreationWatch &) = delete;

    // The names made since the last call.
    std::vector<std::string> made() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len > 0) names.emplace_back(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int fd_;
};

struct Tally {
    int stops = 0, by_sigterm = 0, by_sigint = 0;
    int aimed_at_journal = 0;       // sent within 1.5 ms of a tick's journal being made
    int journal_on_disk = 0;        // ... and the journal was still there just after
    int callers_told = 0;
    int64_t charges_compared = 0;
};

class StopRun {
public:
    explicit StopRun(unsigned seed) : random_(seed), demo_(crash::make_demo(kModules)) {}
    ~StopRun() {
        if (!::testing::Test::HasFailure()) return;
        demo_.folder->keep();
        std::fprintf(stderr, "stop test: the data folder is kept in %s\n", demo_.root.c_str());
    }

    Tally go() {
        for (int i = 0; i < kStops && !::testing::Test::HasFatalFailure(); ++i) one_stop(i);
        return tally_;
    }

private:
    int random_between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    bool pump(const std::function<bool()> &done, int timeout_ms = kWaitMs) {
        return pump_callers(callers_, done, timeout_ms);
    }

    void one_stop(int i) {
        const int signal = i % 2 == 0 ? SIGTERM : SIGINT;
        const bool aim_at_journal = i % 4 >= 2;
        const std::string what = fmt::format("stop {} ({}, {})", i + 1, signal == SIGTERM ? "SIGTERM" : "SIGINT",
                                             aim_at_journal ? "as a tick's journal is made" : "at random");
        SCOPED_TRACE(what);
        const int64_t ledger_before = last_ledger_row(demo_.data / "host.db");
        const fs::path log = demo_.root / fmt::format("run{}.log", i + 1);
        HostProgram host(kProgram,
                         {"run", demo_.data.string(), "--clock", crash::moment_after(kBase, i * kRunSpacing), "--speed",
                          fmt::format("{}", kSpeed), "--trace"},
                         log);

        callers_.clear();
        callers_.push_back(std::make_unique<Caller>("Anna", demo_.passwords.at("Anna"), demo_.port1));
        callers_.push_back(std::make_unique<Caller>("Gus", demo_.passwords.at("Gus"), demo_.port1));
        callers_.push_back(std::make_unique<Caller>("Bert", demo_.passwords.at("Bert"), demo_.port2));
        ASSERT_TRUE(pump([&] {
            for (auto &c : callers_)
                if (!c->logged_on() && !c->gone()) return false;
            return true;
        })) << "the callers did not log on:\n"
            << host.log();

        // Charged for a while, then stopped.
        pump([] { return false; }, random_between(50, 500));
        if (aim_at_journal) {
            CreationWatch watch(demo_.data);
            int skip = random_between(0, 3);
            ASSERT_TRUE(pump([&] {
                for (const std::string &name : watch.made())
                    if (name == "host.db-journal" && skip-- == 0) return true;
                return false;
            })) << "no tick's journal was made";
            // Within the tick's transaction or its commit on the commit thread.
            std::this_thread::sleep_for(std::chrono::microseconds(random_between(0, 1500)));
            host.signal(signal);
            ++tally_.aimed_at_journal;
            if (fs::exists(demo_.data / "host.db-journal")) ++tally_.journal_on_disk;
        } else {
            host.signal(signal);
        }
        ++tally_.stops;
        ++(signal == SIGTERM ? tally_.by_sigterm : tally_.by_sigint);

        // Every caller on is told and disconnected; from here on only read.
        std::vector<Caller *> on;
        for (auto &c : callers_)
            if (!c->gone()) on.push_back(c.get());
        const int64_t deadline = now_ms() + kWaitMs;
        for (Caller *c : on)
            while (!c->gone() && now_ms() < deadline) c->client().poll();
        const int status = host.wait(kWaitMs);
        ASSERT_NE(status, -1) << "the host did not end:\n" << host.log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status_text(status) << ":\n" << host.log();
        // (A caller whose credit ran out just before was told that instead,
        // and is still on his way out.)
        const std::string text = host.log();
        for (Caller *c : on) {
            EXPECT_TRUE(c->gone()) << c->user() << " is still connected";
            const bool told = c->client().contains(kGoodbye);
            if (!told) {
                EXPECT_NE(text.find(" " + c->user() + ": out of credit"), std::string::npos)
                    << c->user() << " was not told: " << c->client().text();
            }
            tally_.callers_told += c->gone() && told;
        }

        const std::vector<std::string> lines = host.log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(ends_with(lines.back(), fmt::format("stopped on signal {}", signal))) << lines.back();
        // The module's shutdown routine closed its files, after the last charge.
        std::vector<std::string> closed;
        size_t last_charge = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            if (lines[n].find("trace: charge_channel") != std::string::npos) last_charge = n;
            const size_t at = lines[n].find("trace: close_");
            if (at != std::string::npos) closed.push_back(lines[n].substr(at + 7));
        }
        EXPECT_EQ(closed, (std::vector<std::string>{"close_record_file VELKOATE.DAT", "close_record_file VELKOCLS.DAT",
                                                    "close_record_file VELKOCS.DAT", "close_message_file velko.mcv"}));
        for (size_t n = 0; n < last_charge; ++n)
            EXPECT_EQ(lines[n].find("trace: close_"), std::string::npos) << "a file closed before the last charge";

        EXPECT_EQ(journals_in(demo_.data), std::vector<std::string>{}) << "journals left behind";

        const std::multiset<Charge> traced = traced_charges(lines);
        const std::multiset<Charge> on_file = ledger_charges(demo_.data / "host.db", ledger_before);
        EXPECT_FALSE(traced.empty()) << "no charge in the run";
        EXPECT_EQ(on_file, traced) << traced.size() << " charges traced, " << on_file.size() << " on the ledger";
        tally_.charges_compared += int64_t(traced.size());

        crash::Expectations expect;
        expect.allowed = {crash::test_schedule(demo_)};
        for (const std::string &fault : crash::check_folder(demo_, expect)) ADD_FAILURE() << fault;

        // Gus runs out of credit now and then; the sysop's credit keeps him calling.
        const int64_t gus_left = crash::stored_balance(demo_, "Gus");
        if (gus_left < 30) crash::credit(demo_, "Gus", 30 - gus_left);
    }

    std::mt19937 random_;
    Demo demo_;
    Tally tally_;
    std::vector<std::unique_ptr<Caller>> callers_;
};

class ServiceEnvironment : public ::testing::Environment {
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

TEST(ServiceStop, SigtermAndSigintStopTheProgramCleanlyWhileCallersAreCharged) {
    const unsigned s = seed();
    SCOPED_TRACE(fmt::format("SERVICE_STOP_SEED={}", s));
    StopRun run(s);
    const Tally t = run.go();
    EXPECT_EQ(t.stops, kStops);
    EXPECT_EQ(t.by_sigterm, kStops / 2);
    EXPECT_EQ(t.by_sigint, kStops / 2);
    EXPECT_GT(t.aimed_at_journal, 0);
    EXPECT_GT(t.callers_told, kStops);
    EXPECT_GT(t.charges_compared, 0);
    std::printf("%d stops (%d SIGTERM, %d SIGINT), %d sent just after a tick's journal was made (%d with the "
                "journal still on disk); %d callers told and disconnected; %lld charges of the trace compared with the ledger\n",
                t.stops, t.by_sigterm, t.by_sigint, t.aimed_at_journal, t.journal_on_disk, t.callers_told,
                static_cast<long long>(t.charges_compared));
}

}  // namespace
}  // namespace bbshost::test
