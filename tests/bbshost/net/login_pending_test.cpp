// login_pending_test.cpp - checks still running count on the holds: a user id
// or address is held while its failures in the window plus its pending checks
// reach the limit, and only until the answers are in.
#include <gtest/gtest.h>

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

TEST(LoginPending, PendingChecksCountTowardsBothHolds) {
    struct Case {
        const char *name;
        int pending;      // checks begun for "anna" from 10.0.0.1
        int failures;     // failures recorded for them at time 0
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
        {"five pending hold the address too", 5, 0, 0, true, true},
        {"failures out of the window no longer count", 2, 1, 1000, false, false},
        {"three failures out of the window, three pending", 3, 3, 5000, true, false},
    };
    for (const Case &c : cases) {
        LoginThrottle t(policy(3, 5));
        for (int i = 0; i < c.failures; ++i) t.record_failure("anna", "10.0.0.1", 0);
        for (int i = 0; i < c.pending; ++i) t.begin_check("ANNA", "10.0.0.1");
        EXPECT_EQ(t.user_held("Anna", c.now), c.user_held) << c.name;
        EXPECT_EQ(t.address_held("10.0.0.1", c.now), c.address_held) << c.name;
        EXPECT_FALSE(t.user_held("bert", c.now)) << c.name;
        EXPECT_FALSE(t.address_held("10.0.0.2", c.now)) << c.name;
    }
}

TEST(LoginPending, AnswersTakeTheirChecksOff) {
    LoginThrottle t(policy(3, 5));
    for (int i = 0; i < 3; ++i) t.begin_check("anna", "10.0.0.1");
    EXPECT_TRUE(t.user_held("anna", 0));
    EXPECT_EQ(t.pending_user("Anna"), 3);
    // One is answered right: the id's failures are cleared but the two still
    // running hold it no more.
    t.end_check("anna", "10.0.0.1");
    t.record_success("anna");
    EXPECT_FALSE(t.user_held("anna", 0));
    // Two answered wrong: two failures in place of two pending.
    for (int i = 0; i < 2; ++i) {
        t.end_check("anna", "10.0.0.1");
        t.record_failure("anna", "10.0.0.1", 5);
    }
    EXPECT_EQ(t.pending_user("anna"), 0);
    EXPECT_EQ(t.pending_address("10.0.0.1"), 0);
    EXPECT_FALSE(t.user_held("anna", 10));
    t.begin_check("anna", "10.0.0.1");
    EXPECT_TRUE(t.user_held("anna", 10));
    t.end_check("anna", "10.0.0.1");
    EXPECT_FALSE(t.user_held("anna", 10));
    // An end without a begin never goes below nothing.
    t.end_check("anna", "10.0.0.1");
    EXPECT_EQ(t.pending_user("anna"), 0);
}

TEST(LoginPending, ZeroHoldsNothing) {
    LoginThrottle t(policy(0, 0));
    for (int i = 0; i < 100; ++i) t.begin_check("anna", "10.0.0.1");
    EXPECT_FALSE(t.user_held("anna", 0));
    EXPECT_FALSE(t.address_held("10.0.0.1", 0));
}

}  // namespace
}  // namespace bbshost
