// The client connection: connects by TCP and by socket, runs statements, keeps the server's
// error, and lets the statement monitor see every statement before and after it runs.
#include <gtest/gtest.h>

#include <QFile>

#include "DataSetTestSupport.h"

TEST(MyConnection, ConnectsByTcpAndSocket)
{
    BL_REQUIRE_TEST_SERVER();
    // The same checks run over TCP and then over the local socket, each with its own connection.
    for (bool bySocket : {false, true}) {
        auto c = DataSetTest::Connect(QString(), bySocket);
        EXPECT_TRUE(c->Connected());
        // GetValue returns a single result value; computing 6*7 on the server proves the round
        // trip.
        EXPECT_EQ(c->GetValue("SELECT 6*7").toString(), "42");
        EXPECT_FALSE(c->ServerVersion().isEmpty());
        EXPECT_TRUE(c->Ping());
    }
}

TEST(MyConnection, WrongPasswordKeepsClientAndServerError)
{
    BL_REQUIRE_TEST_SERVER();
    const auto p = BlTest::TestServer();
    auto connection = BlTest::TestServerConnection();
    TMyConnection& c = *connection;
    // With the wrong password the exception carries code 1045, the connection keeps it in
    // LastErrorCode, and it stays disconnected.
    c.Password = p->password + "-wrong";
    try {
        c.Connect();
        FAIL() << "connect with a wrong password succeeded";
    } catch (const EMySqlError& e) {
        EXPECT_EQ(e.ErrorCode(), 1045);   // access denied
        EXPECT_STREQ(e.ClassName(), "EMySqlError");
        EXPECT_EQ(c.LastErrorCode(), 1045);
        EXPECT_FALSE(c.Connected());
    }
    // Port 1 with the right password fails on the client side, so IsClientError is true; the
    // message prints the code when it is not.
    c.Port = 1;   // nothing listens there: a client error
    c.Password = p->password;
    try {
        c.Connect();
        FAIL() << "connect to a closed port succeeded";
    } catch (const EMySqlError& e) {
        EXPECT_TRUE(e.IsClientError()) << e.ErrorCode();
    }
}

TEST(MyConnection, ExecReportsRowsAndErrors)
{
    BL_REQUIRE_TEST_SERVER();
    const QString db = BlTest::CreateFreshDatabase("blconn");
    auto c = DataSetTest::Connect(db);
    c->ExecSQL("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(20))");
    // ExecSQL returns the affected row count: three for the multi-row insert.
    EXPECT_EQ(c->ExecSQL("INSERT INTO t (v) VALUES ('a'), ('b'), ('c')"), 3);
    EXPECT_EQ(c->ExecSQL("INSERT INTO t (v) VALUES ('d')"), 1);
    // Auto increment continues after the three rows, so the new id is 4.
    EXPECT_EQ(c->LastInsertId(), 4);
    // Ids 3 and 4 match id > 2, giving 2.
    EXPECT_EQ(c->ExecSQL("UPDATE t SET v = 'x' WHERE id > 2"), 2);
    EXPECT_THROW(c->ExecSQL("SELECT * FROM no_such_table"), EMySqlError);
    // The server's code for the missing table stays available after the throw.
    EXPECT_EQ(c->LastErrorCode(), 1146);
    // multi statements: an error in the second statement is an error of the whole
    c->MultiStatements = true;
    // The option takes effect through a fresh connect.
    c->Disconnect();
    c->Connect();
    // The first statement changes row 1 and the second changes rows 1 and 2; the result is 2, the
    // last statement's count, not the total of 3.
    EXPECT_EQ(c->ExecSQL("UPDATE t SET v = 'y' WHERE id = 1; UPDATE t SET v = 'z' WHERE id < 3"), 2);
    EXPECT_THROW(c->ExecSQL("UPDATE t SET v = 'q' WHERE id = 1; UPDATE nothing SET v = 1"), EMySqlError);
    // The first statement of the failing batch still ran, so row 1 holds 'q'.
    EXPECT_EQ(c->GetValue("SELECT v FROM t WHERE id = 1").toString(), "q");
    // unicode text goes both ways unchanged
    const QString text = QString::fromUtf8("Fran\xc3\xa7" "ais \xe2\x82\xac");
    // The text is encoded to the connection's bytes and quoted as a literal before it enters the
    // SQL.
    c->ExecSQL("UPDATE t SET v = " + QString::fromUtf8(c->QuoteBytes(c->Encode(text))) + " WHERE id = 2");
    EXPECT_EQ(c->GetValue("SELECT v FROM t WHERE id = 2").toString(), text);
    // SQL NULL comes back as a null QVariant.
    EXPECT_TRUE(c->GetValue("SELECT NULL").isNull());
    // The connection is released before the database is dropped.
    c.reset();
    BlTest::DropDatabase(db);
}

TEST(MyConnection, StatementHookSeesBeforeAndAfter)
{
    BL_REQUIRE_TEST_SERVER();
    auto c = DataSetTest::Connect(QString());
    struct Seen { TStatementEvent::Phase phase; QString sql; int error; qint64 rows; const void* sender; };
    std::vector<Seen> seen;
    // Hooks are registered on the class, not on one connection; the returned id is needed to
    // remove the hook.
    const int id = TMyConnection::AddStatementHook([&](const TStatementEvent& ev) {
        seen.push_back({ev.phase, *ev.sql, ev.errorCode, ev.rowsAffected, ev.sender});
    });
    int marker = 0;
    // The second argument becomes the sender in both events.
    c->GetValue("SELECT 1", &marker);
    EXPECT_THROW(c->ExecSQL("SELECT * FROM nowhere.nothing"), EMySqlError);
    TMyConnection::RemoveStatementHook(id);
    // After removal nothing is recorded, so exactly four events remain: a Before and an After for
    // each of the two statements.
    c->ExecSQL("DO 1");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].phase, TStatementEvent::Phase::Before);
    EXPECT_EQ(seen[0].sql, "SELECT 1");
    EXPECT_EQ(seen[0].sender, &marker);
    EXPECT_EQ(seen[1].phase, TStatementEvent::Phase::After);
    EXPECT_EQ(seen[1].error, 0);
    // The one-row select reports 1 row.
    EXPECT_EQ(seen[1].rows, 1);
    EXPECT_EQ(seen[2].phase, TStatementEvent::Phase::Before);
    EXPECT_EQ(seen[3].phase, TStatementEvent::Phase::After);
    EXPECT_NE(seen[3].error, 0);
}
