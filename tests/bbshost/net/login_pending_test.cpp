// login_pending_test.cpp - checks still running count on the user id's hold
// only: a user id is held while its failures in the window plus its pending
// checks reach the limit, and only until the answers are in; an address is
// held by its failures alone, and its room says how many more of its checks
// may run.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "bbshost/net/login_throttle.h"

namespace bbshost {
namespace {

ThrottlePolicy policy(int user, int address) {
    ThrottlePolicy p;
    p.user_id_failures = user;
    p.address_failures = address;
    p.window_ms = 1000;
    return p;
}

TEST(LoginPending, PendingChecksHoldTheUserIdButNotTheAddress) {
    struct Case {
        const char *name;
        int pending;      // checks begun for "anna"
        int failures;     // failures recorded for her from 10.0.0.1 at time 0
        int64_t now;
        bool user_held;
        bool address_held;
    };
    // Holds: 3 for the user id, 5 for the address; window 1000 ms.
    const Case cases[] = {
        {"nothing", 0, 0, 0, false, false},
        {"two pending", 2, 0, 0, false, false},
        {"three pending hold the id", 3, 0, 0, true, false},
        {"one failure and two pending", 2, 1, 10, true, false},
        {"pending checks never hold the address", 50, 0, 0, true, false},
        {"four failures and many pending do not hold the address", 50, 4, 10, true, false},
        {"five failures hold the address", 0, 5, 10, true, true},
        {"failures out of the window no longer count", 2, 1, 1000, false, false},
        {"five failures out of the window, three pending", 3, 5, 5000, true, false},
    };
    for (const Case &c : cases) {
        LoginThrottle t(policy(3, 5));
        for (int i = 0; i < c.failures; ++i) t.record_failure("anna", "10.0.0.1", 0);
        for (int i = 0; i < c.pending; ++i) t.begin_check("ANNA");
        EXPECT_EQ(t.user_held("Anna", c.now), c.user_held) << c.name;
        EXPECT_EQ(t.address_held("10.0.0.1", c.now), c.address_held) << c.name;
        EXPECT_FALSE(t.user_held("bert", c.now)) << c.name;
        EXPECT_FALSE(t.address_held("10.0.0.2", c.now)) << c.name;
    }
}

TEST(LoginPending, AddressRoomIsTheHoldLessFailuresAndRunningChecks) {
    struct Case {
        const char *name;
        int hold;
        int failures;  // at time 0
        int running;
        int64_t now;
        int room;
    };
    constexpr int kNoLimit = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"nothing yet", 5, 0, 0, 0, 5},
        {"running checks take room", 5, 0, 3, 0, 2},
        {"failures take room", 5, 2, 1, 10, 2},
        {"full", 5, 3, 2, 10, 0},
        {"never below nothing", 5, 5, 4, 10, 0},
        {"old failures give their room back", 5, 5, 1, 1000, 4},
        {"no hold, no limit", 0, 0, 100, 0, kNoLimit},
    };
    for (const Case &c : cases) {
        LoginThrottle t(policy(3, c.hold));
        for (int i = 0; i < c.failures; ++i) t.record_failure("user" + std::to_string(i), "10.0.0.1", 0);
        EXPECT_EQ(t.address_room("10.0.0.1", c.running, c.now), c.room) << c.name;
        EXPECT_EQ(t.address_room("10.0.0.2", 0, c.now), c.hold > 0 ? c.hold : kNoLimit) << c.name;
    }
}

TEST(LoginPending, AnswersTakeTheirChecksOff) {
    LoginThrottle t(policy(3, 5));
    for (int i = 0; i < 3; ++i) t.begin_check("anna");
    EXPECT_TRUE(t.user_held("anna", 0));
    EXPECT_EQ(t.pending_user("Anna"), 3);
    // One is answered right: the id's failures are cleared but the two still
    // running hold it no more.
    t.end_check("anna");
    t.record_success("anna");
    EXPECT_FALSE(t.user_held("anna", 0));
    // Two answered wrong: two failures in place of two pending.
    for (int i = 0; i < 2; ++i) {
        t.end_check("anna");
        t.record_failure("anna", "10.0.0.1", 5);
    }
    EXPECT_EQ(t.pending_user("anna"), 0);
    EXPECT_FALSE(t.user_held("anna", 10));
    t.begin_check("anna");
    EXPECT_TRUE(t.user_held("anna", 10));
    t.end_check("anna");
    EXPECT_FALSE(t.user_held("anna", 10));
    // An end without a begin never goes below nothing.
    t.end_check("anna");
    EXPECT_EQ(t.pending_user("anna"), 0);
}

TEST(LoginPending, ZeroHoldsNothing) {
    LoginThrottle t(policy(0, 0));
    for (int i = 0; i < 100; ++i) {
        t.begin_check("anna");
        t.record_failure("anna", "10.0.0.1", 0);
    }
    EXPECT_FALSE(t.user_held("anna", 0));
    EXPECT_FALSE(t.address_held("10.0.0.1", 0));
}

}  // namespace
}  // namespace bbshost
