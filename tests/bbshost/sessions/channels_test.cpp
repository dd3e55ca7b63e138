// channels_test.cpp - the session table and account records: layout in
// memory, seating and freeing a user, account_of_channel, events and
// disconnect requests, turn_away_user without a message file.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// Each test gets a new four-channel table in its own context, and TearDown empties the table, the
// event queues, the output sinks and the unflushed text. The tests act on a channel by number, 0
// to 3, then read its session and account records back, so seating, freeing and disconnecting are
// judged by the state they leave. Output takes a separate path: text put in pending_output goes on
// a flush to the channel's sink, or is kept as captured text when the channel has none.
class Channels : public ::testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        // One group number per channel, by position: channels 0 and 1 are in group 1, channel 2 in
        // group 2, channel 3 in group 0.
        setup_channels({1, 1, 2, 0});
        install_output_routing();
    }
    void TearDown() override {
        clear_channels();
        clear_channel_queues();
        clear_output_routing();
        clear_pending_output();
    }
};

TEST_F(Channels, SessionTableIsOneRecordPerChannelFortyOneBytesApart) {
    ASSERT_EQ(channel_count, 4);
    const auto *bytes = reinterpret_cast<const uint8_t *>(session_table);
    for (int16_t c = 0; c < channel_count; ++c) {
        // Stepping in bytes pins the record size: with padding, channel 3 would no longer start at
        // byte 123.
        const SessionRecord *record = reinterpret_cast<const SessionRecord *>(bytes + 41 * c);
        EXPECT_EQ(record, &session_of(c));
        EXPECT_EQ(int(record->status), SESSION_FREE);
        EXPECT_EQ(int(record->channel), c);
        EXPECT_EQ(int(record->group), channel_groups[c]);
    }
    EXPECT_EQ(channel_groups[2], 2);
}

TEST_F(Channels, SeatingAUserFillsBothRecordsAndFreeingClearsThem) {
    UserLogon user;
    user.user_id = "SYSOP";
    user.class_name = "A-VERY-LONG-CLASS-NAME";
    user.sysop = true;
    user.rate_console = true;
    user.account_word = 77;
    seat_user(2, user);
    const SessionRecord &s = session_of(2);
    EXPECT_EQ(int(s.status), SESSION_MENU);
    EXPECT_EQ(int(s.state), 0);
    EXPECT_EQ(int(s.substate), 0);
    // Of the two rights given, sysop shows in the session's flags and rate_console in the
    // account's.
    EXPECT_EQ(int(s.flags), SESSION_FLAG_SYSOP);
    AccountRecord *a = account_of_channel(2);
    EXPECT_STREQ(a->user_id, "SYSOP");
    EXPECT_STREQ(a->class_name, "A-VERY-LONG-CLA");  // 15 characters and the terminator
    EXPECT_EQ(int(a->flags), ACCOUNT_FLAG_RATE_CONSOLE);
    EXPECT_EQ(int(a->account_word), 77);

    free_channel(2);
    EXPECT_EQ(int(session_of(2).status), SESSION_FREE);
    // The group belongs to the channel, not to the user, so it outlives the seat.
    EXPECT_EQ(int(session_of(2).group), 2);
    const AccountRecord zero{};
    // Comparing whole records also finds characters left behind a terminator.
    EXPECT_EQ(std::memcmp(account_of_channel(2), &zero, sizeof zero), 0);
}

TEST_F(Channels, AccountOfChannelIsNeverNull) {
    // One below the range, the first past the end and the largest int16_t.
    for (int16_t c : {int16_t(-1), int16_t(4), int16_t(32767)}) {
        AccountRecord *a = account_of_channel(c);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->user_id[0], 0);
    }
}

TEST_F(Channels, EventsAreQueuedOnceAndDisconnectsMarkTheChannelLeaving) {
    post_channel_event(1, 3);
    post_channel_event(1, 3);
    post_channel_event(0, 3);
    post_channel_event(9, 3);  // no such channel
    // The repeated event is kept once, at its first place in the order, and channel 9 leaves no
    // trace.
    EXPECT_EQ(take_channel_events(), (std::vector<ChannelEvent>{{1, 3}, {0, 3}}));
    EXPECT_FALSE(channel_events_waiting());

    EXPECT_FALSE(request_disconnect(1));  // nobody there
    seat_user(1, UserLogon{"BOB", "USER", false, false, 0});
    EXPECT_TRUE(request_disconnect(1));
    EXPECT_EQ(int(session_of(1).status), SESSION_LEAVING);
    EXPECT_TRUE(disconnect_requested(1));
    EXPECT_EQ(take_disconnect_requests(), std::vector<int16_t>{1});
}

TEST_F(Channels, FlushedOutputGoesToTheChannelSinkOrIsCaptured) {
    std::string sent;
    set_channel_output_sink(1, [&](int16_t, const std::string &text) { sent += text; });
    pending_output(1) = "to the connection";
    pending_output(0) = "captured";
    flush_output(1);
    flush_pending_output(0);
    EXPECT_EQ(sent, "to the connection");
    EXPECT_EQ(take_captured_output(0), "captured");
    // Taking captured text also empties it.
    EXPECT_EQ(take_captured_output(0), "");
}

}  // namespace
}  // namespace bbshost
