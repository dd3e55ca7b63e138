// login_throttle_test.cpp - when user ids and addresses are held after failed
// logins, for how long, and the pause after each failure.
#include "bbshost/net/login_throttle.h"

#include <gtest/gtest.h>

namespace bbshost {
namespace {

// Drives a LoginThrottle with moments passed in as plain milliseconds, so a window runs out
// without any waiting. The tests of holds record failures under small limits, then ask whether the
// id or the address is held, spreading ids or addresses where one hold must be reached without the
// other.
ThrottlePolicy small_policy() {
    ThrottlePolicy p;
    p.user_id_failures = 3;
    p.address_failures = 5;
    p.window_ms = 1000;
    p.failure_pause_ms = 100;
    return p;
}

TEST(LoginThrottle, HoldsUserIdAfterFailuresWithinWindow) {
    LoginThrottle t(small_policy());
    t.record_failure("anna", "10.0.0.1", 0);
    t.record_failure("ANNA", "10.0.0.2", 100);
    EXPECT_FALSE(t.user_held("Anna", 200));
    t.record_failure("aNNa", "10.0.0.3", 200);
    EXPECT_TRUE(t.user_held("anna", 200)) << "case of the id does not matter";
    EXPECT_TRUE(t.user_held("anna", 999));
    // At 1000 the failure of time 0 is exactly window_ms old and no longer counts; those of 100
    // and 200 remain, one short of the limit of 3.
    EXPECT_FALSE(t.user_held("anna", 1000)) << "the oldest failure has left the window";
    EXPECT_FALSE(t.user_held("bert", 200));
    EXPECT_FALSE(t.address_held("10.0.0.1", 200));
}

TEST(LoginThrottle, FailuresSpreadOverTimeNeverHold) {
    LoginThrottle t(small_policy());
    for (int i = 0; i < 20; ++i) {
        // At 600 ms apart the window has room for two failures: at 1200 the one of 0 is gone and
        // only 600 and 1200 count.
        t.record_failure("anna", "10.0.0.1", int64_t(i) * 600);
        EXPECT_FALSE(t.user_held("anna", int64_t(i) * 600)) << i;
    }
}

TEST(LoginThrottle, HoldsAddressWhateverUserIds) {
    LoginThrottle t(small_policy());
    const char *ids[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(t.address_held("10.0.0.9", i)) << i;
        t.record_failure(ids[i], "10.0.0.9", i);
    }
    EXPECT_TRUE(t.address_held("10.0.0.9", 5));
    EXPECT_FALSE(t.address_held("10.0.0.8", 5));
    EXPECT_FALSE(t.user_held("a", 5));
}

TEST(LoginThrottle, SuccessClearsTheUserIdOnly) {
    LoginThrottle t(small_policy());
    for (int i = 0; i < 5; ++i) t.record_failure("anna", "10.0.0.1", i);
    EXPECT_TRUE(t.user_held("anna", 10));
    t.record_success("ANNA");
    EXPECT_FALSE(t.user_held("anna", 10));
    EXPECT_TRUE(t.address_held("10.0.0.1", 10));
}

TEST(LoginThrottle, PauseDoublesUpToALimit) {
    LoginThrottle t(small_policy());
    // The index is the number of failures: 0 and 1 both give the base pause, 6 gives 100 x 32 =
    // 3200, and 7 stays there.
    const int64_t expected[] = {100, 100, 200, 400, 800, 1600, 3200, 3200};
    for (int failures = 0; failures < 8; ++failures)
        EXPECT_EQ(t.pause_after(failures), expected[failures]) << failures;
}

TEST(LoginThrottle, MemoryStaysBounded) {
    ThrottlePolicy p = small_policy();
    p.max_tracked = 100;
    LoginThrottle t(p);
    for (int i = 0; i < 10000; ++i) t.record_failure("user" + std::to_string(i), "addr" + std::to_string(i), i);
    // The last 1000 or so failures are still inside the window, so expiry alone could not keep the
    // count this low.
    EXPECT_LE(t.tracked(), 102u);
    // The latest ones are still counted.
    t.record_failure("user9999", "x", 10000);
    t.record_failure("user9999", "x", 10001);
    // True only if the loop's failure at 9999 was kept: it makes three with those of 10000 and
    // 10001.
    EXPECT_TRUE(t.user_held("user9999", 10002));
}

}  // namespace
}  // namespace bbshost
