// console_store_test.cpp - the console's sessions (their idle time and
// lifetime, CSRF tokens) and API keys (kept as digests only) in a real
// SQLite file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "bbshost/accounts/sql.h"
#include "bbshost/console/api_keys.h"
#include "bbshost/console/console_events.h"
#include "bbshost/console/console_sessions.h"
#include "bbshost/console/console_tokens.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost {
namespace {

constexpr int64_t kMinute = 60 * 1000;

TEST(ConsoleSessions, ASessionLivesWhileUsedUpToItsLifetime) {
    ConsoleSessions sessions;
    const std::string token = sessions.open("SYSOP", 0);
    EXPECT_TRUE(token_shaped(token));
    const ConsoleSession *session = sessions.use(token, 29 * kMinute);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->user_id, "SYSOP");
    EXPECT_TRUE(token_shaped(session->csrf));
    EXPECT_NE(session->csrf, token);
    // Used every 29 minutes until 12 hours after the login, then gone.
    int64_t now = 29 * kMinute;
    while (now + 29 * kMinute < 12 * 60 * kMinute) {
        now += 29 * kMinute;
        ASSERT_NE(sessions.use(token, now), nullptr) << now;
    }
    EXPECT_EQ(sessions.use(token, 12 * 60 * kMinute), nullptr);
    EXPECT_EQ(sessions.size(), 0u);
}

TEST(ConsoleSessions, HalfAnHourIdleEndsASessionAndOthersStay) {
    ConsoleSessions sessions;
    const std::string a = sessions.open("SYSOP", 0);
    const std::string b = sessions.open("Ops", 10 * kMinute);
    EXPECT_EQ(sessions.use(a, 30 * kMinute), nullptr);
    EXPECT_NE(sessions.use(b, 30 * kMinute), nullptr);
    EXPECT_EQ(sessions.use(a, 31 * kMinute), nullptr);  // gone for good
}

TEST(ConsoleSessions, UnknownOrMisshapenCookiesFindNothing) {
    ConsoleSessions sessions;
    const std::string token = sessions.open("SYSOP", 0);
    std::string other = token;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    for (const std::string &cookie : {other, token.substr(1), token + "0", std::string(), std::string(64, 'G')})
        EXPECT_EQ(sessions.use(cookie, 1), nullptr) << cookie;
    EXPECT_FALSE(sessions.close(other));
    EXPECT_TRUE(sessions.close(token));
    EXPECT_EQ(sessions.use(token, 2), nullptr);
}

TEST(ConsoleSessions, LockingAUserEndsEachOfHisSessions) {
    ConsoleSessions sessions;
    const std::string a = sessions.open("SYSOP", 0), b = sessions.open("SYSOP", 0), c = sessions.open("Ops", 0);
    EXPECT_EQ(sessions.close_user("sysop"), 2u);
    EXPECT_EQ(sessions.use(a, 1), nullptr);
    EXPECT_EQ(sessions.use(b, 1), nullptr);
    EXPECT_NE(sessions.use(c, 1), nullptr);
}

TEST(ConsoleSessions, TheOldestGoesWhenTooManyLogIn) {
    ConsoleSessions sessions;
    const std::string first = sessions.open("SYSOP", 0);
    for (std::size_t i = 1; i <= ConsoleSessions::kMostSessions; ++i) sessions.open("SYSOP", int64_t(i));
    EXPECT_EQ(sessions.size(), ConsoleSessions::kMostSessions);
    EXPECT_EQ(sessions.use(first, 1000), nullptr);
}

TEST(ConsoleTokens, TokensAreRandomAndDigestsFixed) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) seen.insert(new_token());
    EXPECT_EQ(seen.size(), 100u);
    const std::string token = *seen.begin();
    EXPECT_EQ(token_digest(token), token_digest(token));
    EXPECT_NE(token_digest(token), token);
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "ab"));
}

struct KeyFile {
    KeyFile() {
        EXPECT_EQ(sqlite3_open((folder / "host.db").c_str(), &db), SQLITE_OK);
        ensure_api_key_table(db);
    }
    ~KeyFile() { sqlite3_close(db); }
    TempFolder folder{"apikeys"};
    sqlite3 *db = nullptr;
};

TEST(ConsoleApiKeys, AKeyIsFoundByItsTextAndStoredOnlyAsItsDigest) {
    KeyFile file;
    const std::string key = add_api_key(file.db, "reports", true, "2024-03-04 12:00:00");
    const std::string other = add_api_key(file.db, "billing", false, "2024-03-04 12:01:00");
    EXPECT_TRUE(token_shaped(key));
    const std::optional<ApiKey> found = find_api_key(file.db, key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "reports");
    EXPECT_TRUE(found->read_only);
    EXPECT_FALSE(find_api_key(file.db, other)->read_only);
    EXPECT_FALSE(find_api_key(file.db, std::string(64, '0')));
    EXPECT_FALSE(find_api_key(file.db, "reports"));
    // Neither key is anywhere in the table.
    sql::Statement all(file.db, "SELECT name || digest || read_only || created FROM console_api_keys");
    while (all.step()) {
        EXPECT_EQ(all.text(0).find(key), std::string::npos);
        EXPECT_EQ(all.text(0).find(other), std::string::npos);
    }
    const std::vector<ApiKey> keys = list_api_keys(file.db);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, "billing");
    EXPECT_EQ(keys[1].created, "2024-03-04 12:00:00");
}

TEST(ConsoleApiKeys, NamesAreCheckedAndUniqueInAnyCase) {
    KeyFile file;
    add_api_key(file.db, "reports", false, "2024-03-04 12:00:00");
    for (const char *bad : {"", "has space", "semi;colon", "a/b", "this-name-is-far-too-long-for-a-key-name"})
        EXPECT_THROW(add_api_key(file.db, bad, false, "2024-03-04 12:00:00"), std::invalid_argument) << bad;
    EXPECT_THROW(add_api_key(file.db, "REPORTS", false, "2024-03-04 12:00:00"), std::invalid_argument);
    EXPECT_TRUE(delete_api_key(file.db, "Reports"));
    EXPECT_FALSE(delete_api_key(file.db, "reports"));
    EXPECT_TRUE(list_api_keys(file.db).empty());
}

TEST(ConsoleEvents, StreamsGetTheRowsAtOnceAndAgainOnlyWhenTheyChange) {
    uint64_t signature = 1;
    int builds = 0;
    ConsoleEvents events([&](ConsoleEvents::Done done) { done("{\"build\":" + std::to_string(++builds) + "}"); },
                         [&] { return signature; });
    std::vector<std::string> a, b;
    bool b_open = true;
    ASSERT_TRUE(events.add([&](const std::string &e) { return a.push_back(e), true; }));
    ASSERT_TRUE(events.add([&](const std::string &e) { return b.push_back(e), b_open; }));
    ASSERT_EQ(a, std::vector<std::string>{"event: callers\ndata: {\"build\":1}\n\n"});
    events.poll();  // the first look: the signature is new
    events.poll();  // nothing changed
    EXPECT_EQ(a.size(), 2u);
    signature = 2;
    b_open = false;  // b's client has gone
    events.poll();
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a.back(), "event: callers\ndata: {\"build\":4}\n\n");
    EXPECT_EQ(events.size(), 1u);
    // Nothing changes for a while: a comment now and then finds a stream that has gone.
    for (int i = 0; i < 15; ++i) events.poll();
    EXPECT_EQ(a.back(), ": still here\n\n");
    EXPECT_EQ(builds, 4);
}

TEST(ConsoleEvents, AFailedBuildSendsNothingAndTheNextChangeBuildsAgain) {
    uint64_t signature = 1;
    bool fail = true;
    ConsoleEvents events([&](ConsoleEvents::Done done) { done(fail ? "" : "{}"); }, [&] { return signature; });
    std::vector<std::string> got;
    events.add([&](const std::string &e) { return got.push_back(e), true; });
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(events.size(), 0u);  // never opened: nothing to keep
    fail = false;
    events.add([&](const std::string &e) { return got.push_back(e), true; });
    signature = 2;
    events.poll();
    EXPECT_EQ(got.size(), 2u);
}

}  // namespace
}  // namespace bbshost
