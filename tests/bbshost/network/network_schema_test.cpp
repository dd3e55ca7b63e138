// network_schema_test.cpp - the network tables' migrations on a real server.
#include <gtest/gtest.h>

#include "bbshost/network/network_schema.h"
#include "pg_test_database.h"

namespace bbshost {
namespace {

TEST(NetworkSchema, MigratesAnEmptyDatabaseOnceAndChecksIt) {
    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
    EXPECT_EQ(network_schema_version(connection), 0);
    try {
        check_network_schema(connection);
        FAIL() << "an empty database passed the schema check";
    } catch (const PgError &error) {
        EXPECT_NE(std::string(error.what()).find("bbshost network init"), std::string::npos) << error.what();
    }
    EXPECT_EQ(migrate_network_schema(connection), 0);
    EXPECT_EQ(network_schema_version(connection), kNetworkSchemaVersion);
    EXPECT_NO_THROW(check_network_schema(connection));
    // A second run finds the tables up to date and changes nothing.
    EXPECT_EQ(migrate_network_schema(connection), kNetworkSchemaVersion);
    EXPECT_EQ(connection.exec("count", "SELECT count(*) FROM network_schema").integer(0, 0), kNetworkSchemaVersion);
}

TEST(NetworkSchema, RefusesTablesNewerThanTheProgram) {
    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
    migrate_network_schema(connection);
    connection.exec("fake a newer version", "INSERT INTO network_schema (version) VALUES (99)");
    EXPECT_THROW(migrate_network_schema(connection), PgError);
    EXPECT_THROW(check_network_schema(connection), PgError);
}

TEST(NetworkSchema, LedgerHoldsEachHostSequenceOnce) {
    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
    migrate_network_schema(connection);
    const std::string insert =
        "INSERT INTO ledger (host_id, seq, time, channel, user_id, class_name, channel_group, amount, charged, "
        "flag, kind, balance) VALUES ($1, $2, '2026-01-01 00:00:00', 0, 'A', 'X', 1, 1, 1, 0, 1, 0)";
    connection.exec("insert", insert, {"h1", "1"});
    connection.exec("insert", insert, {"h2", "1"});
    try {
        connection.exec("insert", insert, {"h1", "1"});
        FAIL() << "a second (h1, 1) went on the ledger";
    } catch (const PgError &error) {
        EXPECT_EQ(error.sqlstate(), "23505");  // unique_violation
        EXPECT_FALSE(error.connection_lost());
    }
}

TEST(NetworkSchema, UserKeyFoldsAsciiLettersOnly) {
    EXPECT_EQ(network_user_key("anna_1~z"), "ANNA_1~Z");
    EXPECT_EQ(network_user_key("ANNA"), network_user_key("aNnA"));
}

TEST(PgConnection, NamesAServerThatCannotBeReachedAndHidesThePassword) {
    try {
        PgConnection::open("host=/nonexistent-folder user=velko password=s3cret dbname=x",
                           std::chrono::seconds(2));
        FAIL() << "connected to nothing";
    } catch (const PgError &error) {
        EXPECT_TRUE(error.connection_lost());
        EXPECT_NE(std::string(error.what()).find("cannot connect to the accounts database"), std::string::npos);
        EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
    }
}

TEST(PgConnection, ArrayLiteralsQuoteWhatTheyCarry) {
    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
    const std::vector<std::string_view> texts = {"plain", "with \"quote\"", "back\\slash", "{brace},comma", ""};
    PgResult result = connection.exec("unnest", "SELECT t FROM unnest($1::text[]) WITH ORDINALITY AS u(t, n) ORDER BY n",
                                      {pg_text_array(texts)});
    ASSERT_EQ(result.rows(), static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(result.text(static_cast<int>(i), 0), texts[i]);
    PgResult numbers = connection.exec("sum", "SELECT sum(v) FROM unnest($1::bigint[]) AS v",
                                       {pg_integer_array({INT64_C(-5), INT64_C(9000000000), INT64_C(0)})});
    EXPECT_EQ(numbers.integer(0, 0), INT64_C(8999999995));
}

TEST(PgConnection, TransactionRollsBackUnlessCommitted) {
    testing::PgTestDatabase database;
    PgConnection connection = database.connect();
    connection.exec("create", "CREATE TABLE t (v integer)");
    {
        PgTransaction transaction(connection);
        connection.exec("insert", "INSERT INTO t VALUES (1)");
    }
    {
        PgTransaction transaction(connection);
        connection.exec("insert", "INSERT INTO t VALUES (2)");
        transaction.commit();
    }
    PgResult rows = connection.exec("read", "SELECT coalesce(sum(v), 0) FROM t");
    EXPECT_EQ(rows.integer(0, 0), 2);
}

}  // namespace
}  // namespace bbshost
