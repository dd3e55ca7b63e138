// network_sessions_test.cpp - one logon per user across hosts, the hosts'
// heartbeats and ids, and the notices a host listens for, on a real server.
#include <gtest/gtest.h>

#include <poll.h>

#include <barrier>
#include <thread>

#include "bbshost/network/network_hosts.h"
#include "bbshost/network/network_notices.h"
#include "bbshost/network/network_schema.h"
#include "bbshost/network/network_sessions.h"
#include "bbshost/network/pg_fold_target.h"
#include "network_rows.h"
#include "pg_test_database.h"

namespace bbshost {
namespace {

constexpr std::chrono::seconds kGrace{60};

class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        migrate_network_schema(connection);
        for (const char *host : {"north", "south"}) {
            register_network_host(connection, host, std::string(host) == "north" ? "North Star" : "South Cross");
            beat_network_host(connection, host, 0);
        }
        testing::add_network_account(connection, "Anna", 500);
    }

    // Polls LISTENER until PRED holds for what came, at most 10 s.
    template <typename Pred>
    NetworkNotices wait_for(NetworkListener &listener, Pred pred) {
        NetworkNotices all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            NetworkNotices got = listener.poll();
            all.balances.insert(all.balances.end(), got.balances.begin(), got.balances.end());
            all.ends.insert(all.ends.end(), got.ends.begin(), got.ends.end());
            if (pred(all)) break;
            pollfd fd{listener.socket(), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return all;
    }

    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
};

TEST_F(Sessions, OneLogonPerUserAcrossHostsNamesWhereTheUserIs) {
    PgConnection south_connection = database.connect();
    NetworkSessions north(connection, "north", kGrace);
    NetworkSessions south(south_connection, "south", kGrace);
    EXPECT_TRUE(north.claim("Anna", 3).claimed);
    SessionClaim second = south.claim("ANNA", 7);
    ASSERT_FALSE(second.claimed);
    ASSERT_TRUE(second.holder);
    EXPECT_EQ(second.holder->host_id, "north");
    EXPECT_EQ(second.holder->channel, 3);
    EXPECT_EQ(log_that_call_off_question(*second.holder), "You are on North Star channel 3. Log that call off?");
    north.release(3);
    EXPECT_TRUE(south.claim("anna", 7).claimed);
    // A row this host left on a channel goes when the channel is claimed
    // again: Anna's call on south's channel 7 ended unrecorded.
    EXPECT_FALSE(north.claim("Anna", 1).claimed);
    EXPECT_TRUE(south.claim("Bert", 7).claimed);
    EXPECT_TRUE(north.claim("Anna", 1).claimed);
}

TEST_F(Sessions, SessionsOfASilentHostExpireAfterTheGrace) {
    NetworkSessions north(connection, "north", kGrace);
    NetworkSessions south(connection, "south", kGrace);
    ASSERT_TRUE(north.claim("Anna", 3).claimed);
    connection.exec("north beat 30 s ago", "UPDATE hosts SET heartbeat = now() - interval '30 seconds' WHERE host_id = 'north'");
    EXPECT_FALSE(south.claim("Anna", 1).claimed);
    connection.exec("north went silent", "UPDATE hosts SET heartbeat = now() - interval '61 seconds' WHERE host_id = 'north'");
    EXPECT_TRUE(south.claim("Anna", 1).claimed);
    EXPECT_EQ(testing::ledger_rows(connection), 0);
}

// Both hosts claim the same user at the same moment, round after round:
// exactly one gets on each time.
TEST_F(Sessions, SameUserAtTwoHostsAtOnceGetsOnAtOne) {
    constexpr int kRounds = 60;
    std::barrier start(2);
    std::vector<int> claimed(kRounds * 2, 0);
    auto host = [&](const std::string &host_id, int side) {
        PgConnection own = database.connect();
        NetworkSessions sessions(own, host_id, kGrace);
        for (int round = 0; round < kRounds; ++round) {
            start.arrive_and_wait();
            claimed[round * 2 + side] = sessions.claim("Anna", round % 4).claimed ? 1 : 0;
            start.arrive_and_wait();
            if (claimed[round * 2 + side]) sessions.release(round % 4);
            start.arrive_and_wait();
        }
    };
    std::thread north(host, "north", 0), south(host, "south", 1);
    north.join();
    south.join();
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(claimed[round * 2] + claimed[round * 2 + 1], 1) << "round " << round;
}

TEST_F(Sessions, AskingForTheEndReachesTheHostTheUserIsOn) {
    NetworkListener north_listener(database.connect());
    NetworkSessions north(connection, "north", kGrace);
    PgConnection south_connection = database.connect();
    NetworkSessions south(south_connection, "south", kGrace);
    ASSERT_TRUE(north.claim("Anna", 5).claimed);
    ASSERT_FALSE(south.claim("Anna", 2).claimed);
    EXPECT_TRUE(south.ask_end("anna"));
    NetworkNotices notices = wait_for(north_listener, [](const NetworkNotices &n) { return !n.ends.empty(); });
    ASSERT_EQ(notices.ends.size(), 1u);
    EXPECT_EQ(notices.ends[0].host_id, "north");
    EXPECT_EQ(notices.ends[0].channel, 5);
    EXPECT_EQ(north.ends_asked(), std::vector<int>{5});
    north.release(5);
    EXPECT_TRUE(south.claim("Anna", 2).claimed);
    EXPECT_FALSE(south.ask_end("Nobody"));
}

TEST_F(Sessions, BalanceChangesOtherThanFoldsAreAnnounced) {
    NetworkListener listener(database.connect());
    // A fold's change is not announced; a credit made by hand is.
    PgFoldTarget target(connection, "north");
    target.fold(std::vector<ChargeRow>{testing::charge_row(1, "Anna", 20)});
    connection.exec("credit", "UPDATE balances SET balance = balance + 100 WHERE user_key = 'ANNA'");
    NetworkNotices notices = wait_for(listener, [](const NetworkNotices &n) { return !n.balances.empty(); });
    ASSERT_EQ(notices.balances.size(), 1u);
    EXPECT_EQ(notices.balances[0].user_key, "ANNA");
    EXPECT_EQ(notices.balances[0].balance, 580);
}

TEST_F(Sessions, AHostIdRunsOnceAtATime) {
    {
        PgConnection first = database.connect();
        claim_network_host(first, "north", "North Star");
        PgConnection second = database.connect();
        try {
            claim_network_host(second, "north", "North Star");
            FAIL() << "a second host ran as north";
        } catch (const PgError &error) {
            EXPECT_NE(std::string(error.what()).find("\"north\" is in use"), std::string::npos) << error.what();
        }
        EXPECT_NO_THROW(claim_network_host(second, "south", "South Cross"));
    }
    // The first host's connection is gone (a killed host's too): its id is free.
    PgConnection again = database.connect();
    EXPECT_NO_THROW(claim_network_host(again, "north", "North Star"));
    std::vector<NetworkHostStatus> hosts = network_hosts(again);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].host_id, "north");
    EXPECT_GE(hosts[0].heartbeat_age, 0);
    EXPECT_LT(hosts[0].heartbeat_age, 60);
}

}  // namespace
}  // namespace bbshost
