// check_queue_test.cpp - password checks per address: a few at once, the rest
// in the order they came, a bounded number waiting, and nothing kept for an
// address once its callers are done.
#include "bbshost/net/check_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace bbshost {
namespace {

constexpr int kRoom = 1000;  // the throttle leaves room for anything

// Every id next() hands out for ADDRESS now, in order.
std::vector<uint64_t> drain(CheckQueue &queue, const std::string &address, int room = kRoom) {
    std::vector<uint64_t> ids;
    while (std::optional<uint64_t> id = queue.next(address, room)) ids.push_back(*id);
    return ids;
}

TEST(CheckQueue, RunsAFewAtOnceAndTheRestInTheOrderTheyCame) {
    CheckQueue queue(2, 100);
    for (uint64_t id = 1; id <= 6; ++id) ASSERT_TRUE(queue.join("10.0.0.1", id));
    EXPECT_EQ(drain(queue, "10.0.0.1"), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(queue.running("10.0.0.1"), 2);
    EXPECT_EQ(queue.waiting("10.0.0.1"), 4u);
    // Another address has its own two.
    ASSERT_TRUE(queue.join("10.0.0.2", 50));
    EXPECT_EQ(drain(queue, "10.0.0.2"), (std::vector<uint64_t>{50}));
    // Each answer lets the next one in, first come first served.
    std::vector<uint64_t> order;
    for (int answers = 0; answers < 6; ++answers) {
        queue.finished("10.0.0.1");
        for (uint64_t id : drain(queue, "10.0.0.1")) order.push_back(id);
        EXPECT_LE(queue.running("10.0.0.1"), 2) << answers;
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{3, 4, 5, 6}));
    EXPECT_EQ(queue.running("10.0.0.1"), 0);
}

TEST(CheckQueue, TheThrottlesRoomBoundsWhatStarts) {
    struct Case {
        const char *name;
        int cap;
        int room;
        std::size_t started;
    };
    const Case cases[] = {
        {"the cap is less", 3, 10, 3},
        {"the room is less", 8, 2, 2},
        {"no room", 8, 0, 0},
        {"no cap", 0, 6, 6},
        {"no cap, no limit", 0, kRoom, 10},
    };
    for (const Case &c : cases) {
        CheckQueue queue(c.cap, 100);
        for (uint64_t id = 1; id <= 10; ++id) ASSERT_TRUE(queue.join("a", id)) << c.name;
        // The room is what is left besides those running, as the throttle
        // works it out before each start.
        std::size_t started = 0;
        while (queue.next("a", c.room - queue.running("a"))) ++started;
        EXPECT_EQ(started, c.started) << c.name;
        EXPECT_EQ(queue.waiting("a"), 10 - c.started) << c.name;
    }
}

TEST(CheckQueue, AFullQueueTakesNoMore) {
    CheckQueue queue(1, 3);
    ASSERT_TRUE(queue.join("a", 1));
    EXPECT_EQ(drain(queue, "a"), (std::vector<uint64_t>{1}));
    for (uint64_t id = 2; id <= 4; ++id) ASSERT_TRUE(queue.join("a", id));
    // One running, three waiting: the fourth waiter is refused and leaves
    // nothing behind; another address is not affected.
    EXPECT_FALSE(queue.join("a", 5));
    EXPECT_EQ(queue.waiting("a"), 3u);
    EXPECT_TRUE(queue.join("b", 6));
    // A place freed by a start is taken again.
    queue.finished("a");
    EXPECT_EQ(drain(queue, "a"), (std::vector<uint64_t>{2}));
    EXPECT_TRUE(queue.join("a", 7));
    EXPECT_FALSE(queue.join("a", 8));
    // A bound of 0 still lets one caller wait: nobody is refused for want of
    // a queue when nobody else waits.
    CheckQueue no_bound(1, 0);
    EXPECT_TRUE(no_bound.join("a", 1));
    EXPECT_FALSE(no_bound.join("a", 2));
}

TEST(CheckQueue, CallersWhoLeaveGiveTheirPlaceUp) {
    CheckQueue queue(1, 10);
    for (uint64_t id = 1; id <= 5; ++id) ASSERT_TRUE(queue.join("a", id));
    EXPECT_EQ(drain(queue, "a"), (std::vector<uint64_t>{1}));
    queue.withdraw("a", 3);
    queue.withdraw("a", 99);  // never there
    queue.withdraw("b", 2);   // another address
    EXPECT_EQ(queue.waiting("a"), 3u);
    queue.finished("a");
    EXPECT_EQ(drain(queue, "a"), (std::vector<uint64_t>{2}));
    // The address became held: everyone still waiting, first first.
    EXPECT_EQ(queue.take_waiting("a"), (std::vector<uint64_t>{4, 5}));
    EXPECT_EQ(queue.waiting("a"), 0u);
    EXPECT_EQ(queue.running("a"), 1);
}

TEST(CheckQueue, ForgetsAnAddressOnceItsCallersAreDone) {
    CheckQueue queue(2, 10);
    for (uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(queue.join("a", id));
    ASSERT_TRUE(queue.join("b", 4));
    drain(queue, "a");
    drain(queue, "b");
    EXPECT_EQ(queue.addresses(), 2u);
    queue.finished("b");
    EXPECT_EQ(queue.addresses(), 1u);
    queue.withdraw("a", 3);
    queue.finished("a");
    queue.finished("a");
    EXPECT_EQ(queue.addresses(), 0u);
    // More answers than checks never go below nothing.
    queue.finished("a");
    EXPECT_EQ(queue.running("a"), 0);
    EXPECT_EQ(queue.addresses(), 0u);
    // Many callers from many addresses, each done: nothing stays.
    for (uint64_t id = 0; id < 1000; ++id) {
        const std::string address = "10.0." + std::to_string(id / 250) + "." + std::to_string(id % 250);
        ASSERT_TRUE(queue.join(address, id));
        ASSERT_EQ(queue.next(address, kRoom), id);
        queue.finished(address);
    }
    EXPECT_EQ(queue.addresses(), 0u);
}

}  // namespace
}  // namespace bbshost
