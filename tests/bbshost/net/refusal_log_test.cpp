// refusal_log_test.cpp - one console line for the first refused caller of an
// interval, one summary by reason for the rest once it is over.
#include <gtest/gtest.h>

#include "bbshost/net/refusal_log.h"

namespace bbshost {
namespace {

TEST(RefusalLog, FirstInFullTheRestInOneSummary) {
    RefusalLog log(1000);
    EXPECT_EQ(log.due_at(), std::nullopt);
    EXPECT_EQ(log.refused(Refusal::address_cap, "10.0.0.7", "(at most 4)", 100),
              "refused a caller from 10.0.0.7: too many connections from the address (at most 4)");
    EXPECT_EQ(log.due_at(), std::nullopt) << "nothing counted yet";
    for (int i = 0; i < 300; ++i) EXPECT_EQ(log.refused(Refusal::descriptors, "10.0.0.8", "", 200 + i), std::nullopt);
    EXPECT_EQ(log.refused(Refusal::lines_busy, "10.0.0.9", "", 600), std::nullopt);
    EXPECT_EQ(log.refused(Refusal::address_cap, "10.0.0.7", "(at most 4)", 700), std::nullopt);
    ASSERT_EQ(log.due_at(), 1100);
    EXPECT_EQ(log.summary(1099), std::nullopt) << "not due yet";
    EXPECT_EQ(log.summary(1100), "refused 302 more callers in 1 s: 300 descriptor reserve, 1 too many connections "
                                 "from the address, 1 all lines busy");
    EXPECT_EQ(log.summary(1200), std::nullopt) << "said once";
    EXPECT_EQ(log.due_at(), std::nullopt);
    EXPECT_EQ(log.total(), 303u);
}

TEST(RefusalLog, AQuietIntervalStartsAgainInFull) {
    RefusalLog log(1000);
    ASSERT_TRUE(log.refused(Refusal::address_held, "10.0.0.1", "", 0));
    // Counted while a summary is still due, even past the interval.
    EXPECT_EQ(log.refused(Refusal::address_held, "10.0.0.1", "", 500), std::nullopt);
    EXPECT_EQ(log.refused(Refusal::address_held, "10.0.0.1", "", 1500), std::nullopt);
    EXPECT_EQ(log.summary(1600), "refused 2 more callers in 2 s: 2 address held after failed logins");
    // Quiet since the summary: the next is logged in full again.
    EXPECT_EQ(log.refused(Refusal::lines_busy, "10.0.0.2", "(2 of 127.0.0.1:2323)", 2700),
              "refused a caller from 10.0.0.2: all lines busy (2 of 127.0.0.1:2323)");
    EXPECT_EQ(log.refused(Refusal::lines_busy, "10.0.0.2", "", 2800), std::nullopt);
    EXPECT_EQ(log.summary(2900, true), "refused 1 more caller in 1 s: 1 all lines busy") << "shutdown says it early";
}

}  // namespace
}  // namespace bbshost
