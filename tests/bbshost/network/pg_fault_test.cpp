// pg_fault_test.cpp - the fold into PostgreSQL when the server fails under
// it, on a server of this test's own (pg_server.sh start, kill, down, up):
// kill -9 of the server inside a fold's ledger insert, the server stopped
// while a host keeps folding and then back. After each, the host folds its
// rows again from its last sequence folded, as it does on reconnecting:
// 0 lost, 0 doubled, no pre-paid balance below zero, chains unbroken.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "bbshost/core/temp_folder.h"
#include "bbshost/network/network_link.h"
#include "bbshost/network/network_schema.h"
#include "bbshost/network/pg_fold_target.h"
#include "network_rows.h"

namespace bbshost {
namespace {

class OwnServer {
public:
    OwnServer() : info_((folder_.path() / "server.info").string()) {
        run("start");
        std::ifstream in(info_);
        std::getline(in, socket_folder_);
    }
    ~OwnServer() { (void)std::system(command("stop").c_str()); }
    void run(const char *action) {
        ASSERT_EQ(std::system(command(action).c_str()), 0) << "pg_server.sh " << action;
    }
    std::string conninfo(const std::string &db = "postgres") const {
        return fmt::format("host={} user=velko dbname={}", socket_folder_, db);
    }

private:
    std::string command(const char *action) const {
        return fmt::format("{} {} {} >/dev/null 2>&1", VELKO_PG_SERVER_SCRIPT, action, info_);
    }
    TempFolder folder_{"pgfault"};
    std::string info_;
    std::string socket_folder_;
};

constexpr int kUsers = 16;
constexpr int64_t kStart = 3000;

class PgFault : public ::testing::Test {
protected:
    void SetUp() override {
        PgConnection admin = PgConnection::open(server.conninfo());
        admin.exec("make the database", "CREATE DATABASE faults");
        PgConnection connection = connect();
        migrate_network_schema(connection);
        testing::add_network_host(connection, "north");
        for (int u = 0; u < kUsers; ++u)
            testing::add_network_account(connection, fmt::format("U{}", u), kStart, u % 4 == 3);
        for (uint64_t seq = 1; seq <= 4000; ++seq)
            rows.push_back(testing::charge_row(seq, fmt::format("U{}", seq % kUsers), 1 + int64_t(seq % 3), int16_t(seq % kUsers % 4 == 3)));
    }
    PgConnection connect() { return PgConnection::open(server.conninfo("faults"), std::chrono::seconds(5)); }

    // Folds every row past the target's last sequence, in batches of BATCH,
    // reconnecting after a lost connection until DEADLINE.
    void fold_all(size_t batch, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            try {
                PgConnection connection = connect();
                PgFoldTarget target(connection, "north");
                for (uint64_t last = target.last_folded(); last < rows.size(); last = target.last_folded())
                    target.fold(std::span<const ChargeRow>(rows).subspan(last, std::min(batch, rows.size() - last)));
                return;
            } catch (const PgError &error) {
                ASSERT_TRUE(error.connection_lost()) << error.what();
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server did not come back: " << error.what();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    void expect_exact() {
        PgConnection connection = connect();
        EXPECT_EQ(testing::ledger_rows(connection), static_cast<int64_t>(rows.size()));
        EXPECT_EQ(connection.exec("doubled", "SELECT count(*) FROM (SELECT seq FROM ledger GROUP BY host_id, seq "
                                             "HAVING count(*) > 1) d").integer(0, 0), 0);
        EXPECT_EQ(testing::ledger_chain_break(connection), "");
        PgResult balances = connection.exec(
            "balances", "SELECT a.user_id, b.balance, b.post_paid, coalesce((SELECT sum(charged) FROM ledger l "
                        "WHERE upper(l.user_id) = b.user_key), 0) FROM balances b JOIN accounts a USING (user_key)");
        for (int r = 0; r < balances.rows(); ++r) {
            SCOPED_TRACE(std::string(balances.text(r, 0)));
            EXPECT_EQ(balances.integer(r, 1), kStart - balances.integer(r, 3));
            if (balances.text(r, 2) == "f") {
                EXPECT_GE(balances.integer(r, 1), 0);
            }
        }
    }

    OwnServer server;
    std::vector<ChargeRow> rows;
};

// The server is killed while a fold's ledger insert waits on a row another
// transaction holds: the fold has written part of its rows, uncommitted.
TEST_F(PgFault, KillOfTheServerInsideAFoldLosesAndDoublesNothing) {
    PgConnection connection = connect();
    PgFoldTarget(connection, "north").fold(std::span<const ChargeRow>(rows).first(1000));
    // A transaction holds row 1500's key, uncommitted: the next fold's
    // insert stops there, its rows before it written.
    PgConnection blocker = connect();
    blocker.exec("begin", "BEGIN");
    blocker.exec("hold a key",
                 "INSERT INTO ledger (host_id, seq, time, channel, user_id, class_name, channel_group, amount, "
                 "charged, flag, kind, balance) VALUES ('north', 1500, '2026-01-01 00:00:00', 0, 'U0', 'X', 1, 1, "
                 "1, 0, 1, 0)");
    std::thread folder([&] {
        PgConnection own = connect();
        EXPECT_THROW(PgFoldTarget(own, "north").fold(std::span<const ChargeRow>(rows).subspan(1000, 1000)), PgError);
    });
    bool waiting = false;
    for (int i = 0; i < 200 && !waiting; ++i) {
        waiting = connection.exec("is the fold waiting",
                                  "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                                  "query LIKE '%INSERT INTO ledger%'").integer(0, 0) > 0;
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(waiting) << "the fold never reached the held key";
    server.run("kill");
    folder.join();
    server.run("up");
    fold_all(700, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    expect_exact();
}

// The server goes down while the host folds (a fast shutdown, then, a while
// later, back): the folds in between fail, the host retries, the rows land
// once.
TEST_F(PgFault, ServerStoppedWhileFoldingThenBack) {
    std::thread host([&] { fold_all(50, std::chrono::steady_clock::now() + std::chrono::seconds(90)); });
    {
        // Down once some rows are folded, up 2 s later.
        PgConnection connection = connect();
        for (int i = 0; i < 400; ++i) {
            if (connection.exec("folded", "SELECT last_folded FROM hosts").integer(0, 0) > 500) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    server.run("down");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    server.run("up");
    host.join();
    expect_exact();
}

// Kill -9 of the server at an unaimed moment while folding, three times.
TEST_F(PgFault, KillsAtRandomMomentsWhileFolding) {
    std::thread host([&] { fold_all(40, std::chrono::steady_clock::now() + std::chrono::seconds(120)); });
    PgConnection watch = connect();
    for (int kill = 1; kill <= 3; ++kill) {
        for (int i = 0; i < 400; ++i) {
            try {
                if (watch.exec("folded", "SELECT last_folded FROM hosts").integer(0, 0) > kill * 900) break;
            } catch (const PgError &) {
                watch = connect();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + getpid() % 7));
        }
        server.run("kill");
        server.run("up");
        watch = connect();
    }
    host.join();
    expect_exact();
}

// A host's link while the database goes down and comes back: rows keep
// being synced into the journal meanwhile (the callers stay on), the link
// says the database cannot be reached, and once it is back folds every row,
// once.
TEST_F(PgFault, LinkFoldsWhatWasChargedDuringAnOutageOnceWhenTheDatabaseIsBack) {
    testing::RowJournal journal;
    std::mutex said_mutex;
    std::string said;
    NetworkLinkOptions options;
    options.network = {.database = server.conninfo("faults"), .host_id = "north", .board = "", .password_file = {}};
    options.heartbeat = std::chrono::milliseconds(100);
    options.retry = std::chrono::milliseconds(100);
    options.connect_timeout = std::chrono::seconds(2);
    options.batch = 100;
    NetworkLink link(options, [&](uint64_t after, size_t max) { return journal.rows_after(after, max); },
                     [&](const std::string &line) {
                         std::lock_guard lock(said_mutex);
                         said += line + "\n";
                     });
    const auto append = [&](size_t upto) {
        while (journal.end() < upto) {
            const size_t next = static_cast<size_t>(journal.end());
            journal.append({rows.begin() + static_cast<std::ptrdiff_t>(next),
                            rows.begin() + static_cast<std::ptrdiff_t>(std::min(next + 50, upto))});
            link.wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const auto wait_folded = [&](uint64_t upto) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (link.last_folded() < upto && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return link.last_folded() == upto;
    };
    append(1500);
    ASSERT_TRUE(wait_folded(1500));
    server.run("down");
    append(3000);  // charged while the database is away
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (link.reachable() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(link.reachable());
    server.run("up");
    append(rows.size());
    ASSERT_TRUE(wait_folded(rows.size()));
    EXPECT_TRUE(link.reachable());
    {
        std::lock_guard lock(said_mutex);
        EXPECT_NE(said.find("the accounts database cannot be reached"), std::string::npos) << said;
        EXPECT_NE(said.find("reachable again"), std::string::npos) << said;
    }
    expect_exact();
}

}  // namespace
}  // namespace bbshost
