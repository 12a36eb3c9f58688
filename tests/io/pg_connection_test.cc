// The connection to a PostgreSQL server: addresses with a password are
// refused before anything is sent, values travel as parameters, and a server
// that goes away is told from one that refuses.
#include "io/pg_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/pg_test_server.h"

namespace quillmere {
namespace {

TEST(PgAddressTest, PasswordsAndBadAddressesAreRefusedBeforeConnecting) {
    struct Case {
        const char* address;
        bool accepted;
        IoReason reason;
    };
    const Case cases[] = {
        {"postgresql://harvest@db.example/harvest", true, IoReason::kSystem},
        {"postgres://db.example:5433/harvest?sslmode=require", true, IoReason::kSystem},
        {"postgresql://harvest:secret@db.example/harvest", false, IoReason::kPasswordInAddress},
        {"postgresql://harvest@db.example/harvest?password=secret", false,
         IoReason::kPasswordInAddress},
        {"postgresql://db.example/harvest?nosuchoption=1", false, IoReason::kPostgres},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        IoError err;
        EXPECT_EQ(CheckPostgresAddress(c.address, &err), c.accepted);
        EXPECT_EQ(err.reason, c.reason);
        PgConnection conn;
        if (!c.accepted) {
            EXPECT_EQ(err.Describe().find("secret"), std::string::npos);
            EXPECT_FALSE(conn.Connect(c.address, &err));
            EXPECT_FALSE(conn.lost());
        }
    }
    EXPECT_TRUE(IsPostgresAddress("postgresql://h/db"));
    EXPECT_TRUE(IsPostgresAddress("postgres://h/db"));
    EXPECT_FALSE(IsPostgresAddress("/home/a/postgresql://x"));
}

class PgConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.installed()) GTEST_SKIP() << server_.skipReason();
        ASSERT_TRUE(server_.available()) << server_.error();
    }
    PgTestServer server_;
};

TEST_F(PgConnectionTest, ValuesTravelAsParametersAndComeBackAsSent) {
    PgConnection conn;
    IoError err;
    ASSERT_TRUE(conn.Connect(server_.address(), &err)) << err;
    ASSERT_TRUE(conn.Exec("CREATE TABLE t (text TEXT, n BIGINT)", &err)) << err;
    const std::string tricky = "a'); DROP TABLE t; --\t淘宝 \\x00";
    ASSERT_TRUE(conn.Exec("INSERT INTO t VALUES ($1, $2), ($3, NULL)", {tricky, "42", std::nullopt},
                          nullptr, &err))
        << err;
    PgResult rows;
    ASSERT_TRUE(conn.Exec("SELECT text, n FROM t ORDER BY n NULLS LAST", {}, &rows, &err)) << err;
    ASSERT_EQ(rows.rows(), 2);
    EXPECT_EQ(rows.value(0, 0), tricky);
    EXPECT_EQ(rows.integer(0, 1), 42);
    EXPECT_TRUE(rows.isNull(1, 0));
    EXPECT_EQ(rows.integer(1, 1), 0);

    // A bad statement is a refusal, with the server's words and SQLSTATE.
    EXPECT_FALSE(conn.Exec("SELECT * FROM no_such_table", &err));
    EXPECT_FALSE(conn.lost());
    EXPECT_EQ(err.reason, IoReason::kPostgres);
    EXPECT_NE(err.Describe().find("no_such_table"), std::string::npos) << err;
    EXPECT_NE(err.Describe().find("42P01"), std::string::npos) << err;
    EXPECT_TRUE(conn.Exec("SELECT 1", &err)) << err;
}

TEST_F(PgConnectionTest, AServerThatGoesAwayIsLostAndFoundAgain) {
    PgConnection conn;
    IoError err;
    ASSERT_TRUE(conn.Connect(server_.address(), &err)) << err;
    ASSERT_TRUE(server_.Stop()) << server_.error();

    EXPECT_FALSE(conn.Exec("SELECT 1", &err));
    EXPECT_TRUE(conn.lost()) << err;
    EXPECT_EQ(err.reason, IoReason::kConnectionLost);
    EXPECT_FALSE(conn.Reconnect(&err));
    EXPECT_TRUE(conn.lost()) << err;

    ASSERT_TRUE(server_.Start()) << server_.error();
    ASSERT_TRUE(conn.Reconnect(&err)) << err;
    EXPECT_FALSE(conn.lost());
    EXPECT_TRUE(conn.Exec("SELECT 1", &err)) << err;
}

TEST_F(PgConnectionTest, AServerThatRefusesIsNotLost) {
    struct Case {
        const char* why;
        std::string address;
    };
    const Case cases[] = {
        {"unknown role",
         "postgresql://nosuchrole@127.0.0.1:" + std::to_string(server_.port()) + "/quillmere"},
        {"unknown database", server_.address("nosuchdatabase")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PgConnection conn;
        IoError err;
        EXPECT_FALSE(conn.Connect(c.address, &err));
        EXPECT_FALSE(conn.lost()) << err;
        EXPECT_EQ(err.reason, IoReason::kPostgres) << err;
    }
}

TEST_F(PgConnectionTest, CancelStopsARunningStatement) {
    PgConnection conn;
    IoError err;
    ASSERT_TRUE(conn.Connect(server_.socketAddress(), &err)) << err;
    std::thread canceller([&conn] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        conn.Cancel();
    });
    // Cancelling takes as long as the statement lets it: pg_sleep listens.
    EXPECT_FALSE(conn.Exec("SELECT pg_sleep(30)", &err));
    canceller.join();
    EXPECT_FALSE(conn.lost());
    EXPECT_NE(err.Describe().find("57014"), std::string::npos) << err;
    EXPECT_TRUE(conn.Exec("SELECT 1", &err)) << err;
}

}  // namespace
}  // namespace quillmere
