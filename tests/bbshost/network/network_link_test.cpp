// network_link_test.cpp - a host's network thread on a real server: it folds
// the journal's rows as they are synced, gathers the notices meant for its
// host, and is refused when its host id runs elsewhere.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "bbshost/network/network_link.h"
#include "bbshost/network/network_notices.h"
#include "bbshost/network/network_schema.h"
#include "bbshost/network/network_sessions.h"
#include "network_rows.h"
#include "pg_test_database.h"

namespace bbshost {
namespace {

// Waits up to 20 s for DONE.
template <typename Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Link : public ::testing::Test {
protected:
    void SetUp() override {
        migrate_network_schema(connection);
        testing::add_network_host(connection, "north");
        testing::add_network_host(connection, "south");
        testing::add_network_account(connection, "Anna", 100000);
        testing::add_network_account(connection, "Bert", 0, true);
    }
    NetworkLinkOptions options(const std::string &host_id) {
        NetworkLinkOptions o;
        o.network = {.database = database.conninfo(), .host_id = host_id, .board = "", .password_file = {}};
        o.heartbeat = std::chrono::milliseconds(200);
        o.retry = std::chrono::milliseconds(100);
        o.batch = 128;
        return o;
    }
    std::vector<ChargeRow> rows(uint64_t first, uint64_t last) {
        std::vector<ChargeRow> made;
        for (uint64_t seq = first; seq <= last; ++seq)
            made.push_back(testing::charge_row(seq, seq % 2 ? "Anna" : "Bert", 2, int16_t(seq % 2 ? 0 : 1)));
        return made;
    }
    NetworkLink::Report record() {
        return [this](const std::string &line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    std::string said() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const std::string &line : lines) all += line + "\n";
        return all;
    }

    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
    testing::RowJournal journal;
    std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F(Link, FoldsTheJournalsRowsAsTheyAreSynced) {
    journal.append(rows(1, 300));
    NetworkLink link(options("north"), [this](uint64_t after, size_t max) { return journal.rows_after(after, max); },
                     record());
    ASSERT_TRUE(eventually([&] { return link.last_folded() == 300; })) << said();
    EXPECT_TRUE(link.reachable());
    journal.append(rows(301, 500));
    link.wake();
    ASSERT_TRUE(eventually([&] { return link.last_folded() == 500; })) << said();
    EXPECT_EQ(testing::ledger_rows(connection), 500);
    EXPECT_EQ(testing::network_balance(connection, "Anna"), 100000 - 500);
    EXPECT_EQ(testing::network_balance(connection, "Bert"), -500);
    std::vector<FoldedBalance> balances = link.take_folded_balances();
    ASSERT_FALSE(balances.empty());
    EXPECT_EQ(balances.back().balance, testing::network_balance(connection, balances.back().user_id));
    EXPECT_TRUE(link.take_folded_balances().empty());
    EXPECT_NE(said().find("on the board network as host \"north\""), std::string::npos) << said();
    // The heartbeat carries the journal's end.
    EXPECT_TRUE(eventually([&] {
        return connection.exec("end", "SELECT journal_end FROM hosts WHERE host_id = 'north'").integer(0, 0) == 500;
    }));
}

TEST_F(Link, GathersTheNoticesMeantForItsHost) {
    NetworkLink link(options("north"), [this](uint64_t after, size_t max) { return journal.rows_after(after, max); },
                     record());
    ASSERT_TRUE(eventually([&] { return link.reachable(); })) << said();
    NetworkSessions north(connection, "north", std::chrono::seconds(60));
    PgConnection south_connection = database.connect();
    NetworkSessions south(south_connection, "south", std::chrono::seconds(60));
    ASSERT_TRUE(north.claim("Anna", 4).claimed);
    ASSERT_TRUE(south.claim("Bert", 9).claimed);
    ASSERT_TRUE(south.ask_end("Anna"));  // on north: north is told
    ASSERT_TRUE(north.ask_end("Bert"));  // on south: not north's
    connection.exec("credit", "UPDATE balances SET balance = balance + 50 WHERE user_key = 'ANNA'");
    NetworkNotices all;
    ASSERT_TRUE(eventually([&] {
        NetworkNotices got = link.take_notices();
        all.ends.insert(all.ends.end(), got.ends.begin(), got.ends.end());
        all.balances.insert(all.balances.end(), got.balances.begin(), got.balances.end());
        return !all.ends.empty() && !all.balances.empty();
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything more that would come
    NetworkNotices late = link.take_notices();
    all.ends.insert(all.ends.end(), late.ends.begin(), late.ends.end());
    ASSERT_EQ(all.ends.size(), 1u);
    EXPECT_EQ(all.ends[0].host_id, "north");
    EXPECT_EQ(all.ends[0].channel, 4);
    ASSERT_EQ(all.balances.size(), 1u);
    EXPECT_EQ(all.balances[0].user_key, "ANNA");
    EXPECT_EQ(all.balances[0].balance, 100050);
}

TEST_F(Link, ASecondHostWithTheSameIdIsRefusedAndFoldsNothing) {
    journal.append(rows(1, 10));
    NetworkLink first(options("north"), [this](uint64_t after, size_t max) { return journal.rows_after(after, max); },
                      record());
    ASSERT_TRUE(eventually([&] { return first.last_folded() == 10; }));
    testing::RowJournal other;
    other.append(rows(1, 40));
    NetworkLinkOptions patient = options("north");
    patient.host_id_patience = std::chrono::milliseconds(500);
    NetworkLink second(patient, [&](uint64_t after, size_t max) { return other.rows_after(after, max); }, record());
    ASSERT_TRUE(eventually([&] { return !second.refused().empty(); })) << said();
    EXPECT_NE(second.refused().find("\"north\" is in use"), std::string::npos) << second.refused();
    EXPECT_FALSE(second.reachable());
    EXPECT_EQ(testing::ledger_rows(connection), 10);
}

TEST_F(Link, ADatabaseThatCannotBeReachedIsSaidAndTheLinkStillStops) {
    NetworkLinkOptions o = options("north");
    o.network.database = "host=/nonexistent-socket-folder dbname=x user=velko";
    o.connect_timeout = std::chrono::seconds(1);
    {
        NetworkLink link(o, [this](uint64_t after, size_t max) { return journal.rows_after(after, max); }, record());
        ASSERT_TRUE(eventually([&] { return said().find("cannot be reached") != std::string::npos; })) << said();
        EXPECT_FALSE(link.reachable());
        // Said once, not once per retry.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    const std::string all = said();
    EXPECT_EQ(all.find("cannot be reached"), all.rfind("cannot be reached")) << all;
}

TEST_F(Link, AJournalWithAGapIsSaidAndNothingPastItFolded) {
    journal.append(rows(1, 5));
    std::vector<ChargeRow> after_gap = rows(8, 9);
    NetworkLink link(options("north"),
                     [&](uint64_t after, size_t max) {
                         return after < 5 ? journal.rows_after(after, max) : after_gap;
                     },
                     record());
    ASSERT_TRUE(eventually([&] { return said().find("the network fold failed") != std::string::npos; })) << said();
    EXPECT_NE(said().find("sequence 8 where 6 comes next"), std::string::npos) << said();
    EXPECT_EQ(link.last_folded(), 5u);
    EXPECT_EQ(testing::ledger_rows(connection), 5);
}

// Waits for the answer to REQUEST from LINK.
std::optional<LogonAnswer> answer_of(NetworkLink &link, uint64_t request) {
    std::optional<LogonAnswer> found;
    eventually([&] {
        for (LogonAnswer &answer : link.take_logon_answers())
            if (answer.request == request) found = answer;
        return found.has_value();
    });
    return found;
}

TEST_F(Link, SameUserAtTwoHostsAtOnceGetsOnAtOneAndTheOtherCanEndThatCall) {
    NetworkLinkOptions north_options = options("north"), south_options = options("south");
    north_options.network.board = "North Star";
    auto no_rows = [](uint64_t, size_t) { return std::vector<ChargeRow>{}; };
    NetworkLink north(north_options, no_rows, record());
    NetworkLink south(south_options, no_rows, record());
    ASSERT_TRUE(eventually([&] { return north.reachable() && south.reachable(); })) << said();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const uint64_t at_north = north.request_logon("Anna", 3);
        const uint64_t at_south = south.request_logon("anna", 8);
        std::optional<LogonAnswer> n = answer_of(north, at_north), s = answer_of(south, at_south);
        ASSERT_TRUE(n && s);
        ASSERT_EQ((n->outcome == LogonAnswer::Outcome::claimed) + (s->outcome == LogonAnswer::Outcome::claimed), 1);
        NetworkLink &winner = n->outcome == LogonAnswer::Outcome::claimed ? north : south;
        NetworkLink &loser = &winner == &north ? south : north;
        const LogonAnswer &lost = &winner == &north ? *s : *n;
        ASSERT_EQ(lost.outcome, LogonAnswer::Outcome::held_elsewhere);
        ASSERT_TRUE(lost.holder);
        EXPECT_EQ(lost.holder->channel, &winner == &north ? 3 : 8);
        if (&winner == &north) {
            EXPECT_EQ(log_that_call_off_question(*lost.holder), "You are on North Star channel 3. Log that call off?");
        }
        // The loser's caller says yes: the winner is told, ends the call.
        loser.request_end("ANNA");
        std::vector<EndNotice> ends;
        ASSERT_TRUE(eventually([&] {
            NetworkNotices got = winner.take_notices();
            ends.insert(ends.end(), got.ends.begin(), got.ends.end());
            return !ends.empty();
        }));
        EXPECT_EQ(ends[0].channel, lost.holder->channel);
        winner.release(lost.holder->channel);
        bool claimed = false;
        ASSERT_TRUE(eventually([&] {
            std::optional<LogonAnswer> again = answer_of(loser, loser.request_logon("Anna", &loser == &north ? 3 : 8));
            claimed = again && again->outcome == LogonAnswer::Outcome::claimed;
            return claimed;
        }));
        loser.release(&loser == &north ? 3 : 8);
        ASSERT_TRUE(eventually([&] {
            return connection.exec("on", "SELECT count(*) FROM sessions").integer(0, 0) == 0;
        }));
    }
}

TEST_F(Link, LogonsAreAnsweredAtOnceWhileTheDatabaseCannotBeReached) {
    NetworkLinkOptions o = options("north");
    o.network.database = "host=/nonexistent-socket-folder dbname=x user=velko";
    NetworkLink link(o, [](uint64_t, size_t) { return std::vector<ChargeRow>{}; }, record());
    const uint64_t request = link.request_logon("Anna", 1);
    std::vector<LogonAnswer> answers = link.take_logon_answers();  // no wait
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].request, request);
    EXPECT_EQ(answers[0].outcome, LogonAnswer::Outcome::unreachable);
    EXPECT_STREQ(kNetworkUnreachableText, "The accounts database cannot be reached; please try later.");
}

TEST_F(Link, AHostStartingAgainEndsTheSessionsOfItsLastRun) {
    NetworkSessions left(connection, "north", std::chrono::seconds(60));
    connection.exec("beat", "UPDATE hosts SET heartbeat = now()");
    ASSERT_TRUE(left.claim("Anna", 2).claimed);
    NetworkLink link(options("north"), [](uint64_t, size_t) { return std::vector<ChargeRow>{}; }, record());
    ASSERT_TRUE(eventually([&] { return link.reachable(); })) << said();
    EXPECT_EQ(connection.exec("on", "SELECT count(*) FROM sessions").integer(0, 0), 0);
}

}  // namespace
}  // namespace bbshost
