// routine_call_test.cpp - the routine-call wrapper: the current user set for
// the call and restored after a nested one, one transaction per routine on
// the host database, and the events queued meanwhile delivered afterwards.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bbshost/core/host_context.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/records/database.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

// Members are destroyed in reverse order: db closes before its folder goes, and context_ outlives
// both.
class RoutineCall : public ::testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        db = std::make_unique<Database>(folder.path());
        db->execute("CREATE TABLE t (v INTEGER)", "test table");
        set_active_database(db.get());
        setup_channels({1, 1, 2});
    }
    // Reads through the database's own connection, which also sees rows not yet committed, so the
    // tests call it after the routine has ended.
    int64_t rows() {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db->handle(), "SELECT count(*) FROM t", -1, &st, nullptr);
        sqlite3_step(st);
        const int64_t n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    }
    void insert() {
        db->will_write();
        db->execute("INSERT INTO t VALUES (1)", "test insert");
    }
    TempFolder folder{"routine-call"};
    std::unique_ptr<Database> db;
};

TEST_F(RoutineCall, SetsTheCurrentUserAndRestoresItAfterANestedCall) {
    // No channel here is -1, so a lambda that did not run would show.
    int16_t seen_outer = -1, seen_inner = -1, after_inner = -1;
    call_for_channel(2, [&] {
        seen_outer = current_channel;
        call_for_channel(1, [&] { seen_inner = current_channel; });
        // Read after the inner call has returned: the channel must be 2 again, not merely cleared.
        after_inner = current_channel;
        EXPECT_EQ(current_user, &session_of(2));
        EXPECT_EQ(current_account, &account_record_of(2));
    });
    EXPECT_EQ(seen_outer, 2);
    EXPECT_EQ(seen_inner, 1);
    EXPECT_EQ(after_inner, 2);
    EXPECT_FALSE(in_module_routine());
}

TEST_F(RoutineCall, EachRoutineIsOneTransactionCommittedWhenItReturns) {
    call_for_host([&] {
        insert();
        EXPECT_TRUE(db->in_transaction());
        call_for_channel(0, [&] { insert(); });  // joins the outer transaction
        // The inner return must not commit, or a later failure in the outer routine could no
        // longer undo the inner insert.
        EXPECT_TRUE(db->in_transaction());
    });
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(rows(), 2);
}

TEST_F(RoutineCall, RoutineLeftByAnExceptionWritesNothing) {
    // The exception passes through the wrapper to the caller, and the insert before it is rolled
    // back on the way. The mark of being in a routine is cleared as well; left set, it would make
    // the next call look nested.
    EXPECT_THROW(call_for_host([&] {
                     insert();
                     throw std::runtime_error("failed half way");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(in_module_routine());
}

TEST_F(RoutineCall, EventsAreDeliveredAfterTheOutermostCallReturns) {
    std::vector<std::string> log;
    set_menu_event_handler([&](int16_t channel, int16_t event) {
        log.push_back("event " + std::to_string(channel) + " " + std::to_string(event));
    });
    // Events reach only a channel with a user on it, so one is seated before the posts.
    seat_user(1, UserLogon{"ANN", "USER", false, false, 0});
    call_for_channel(1, [&] {
        post_channel_event(1, 3);
        // The same event is posted twice before delivery and arrives once. The inner return
        // delivers nothing either, as the log has "routine returns" first.
        call_for_channel(0, [&] { post_channel_event(1, 3); });
        log.push_back("routine returns");
    });
    EXPECT_EQ(log, (std::vector<std::string>{"routine returns", "event 1 3"}));
    post_channel_event(0, 3);  // nobody on channel 0: dropped
    // The log keeps its two entries, so the event for the empty channel is gone, not merely late.
    deliver_queued();
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
}  // namespace bbshost
