// Statements through the common data module on the test server: a lost connection is found by
// its error code, reads are retried at most five times, a write that reached the server is
// never sent twice, and a reconnected session has the settings of the first one.
#include "../StoreTestFixture.h"

#include "CommonDM.h"
#include "TestDatabase.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uMainDataConnection.h"
#include "uMyConnection.h"

#include <QThread>

#include <mysql.h>

#include <atomic>
#include <thread>

namespace {

// This fixture shadows ConnectionTest::StoreFixture inside the anonymous namespace, so the TEST_F
// below use it and its helpers.
class StoreFixture : public ConnectionTest::StoreFixture {
protected:
    // The session id changes when the module reconnects, which the tests use to tell a new session
    // from the old one.
    qint64 sessionId() { return dmCommonData().GetSQLValue("SELECT CONNECTION_ID()").toLongLong(); }
    // The kill goes through BlTest::ExecRoot, not through the store connection it ends.
    static void kill(qint64 id) { BlTest::ExecRoot(QStringLiteral("KILL CONNECTION %1").arg(id)); }
    int qty() { return BlTest::QueryValue("SELECT qty FROM t WHERE id = 1", db_).toInt(); }
};

// counts the statements of one text sent to the server
struct SentCounter {
    // before_ runs inside the hook each time the matching statement is about to be sent, so a test
    // can act just before each attempt.
    explicit SentCounter(QString sql, std::function<void()> before = {})
        : sql_(std::move(sql)), before_(std::move(before))
    {
        id_ = TMyConnection::AddStatementHook([this](const TStatementEvent& ev) {
            // Only an exact text match in the Before phase counts, so count equals the number of
            // attempts, resends included.
            if (ev.phase == TStatementEvent::Phase::Before && ev.sql && *ev.sql == sql_) {
                ++count;
                if (before_)
                    before_();
            }
        });
    }
    // The hook lives only as long as the counter; in the loop below, each case gets a fresh one
    // that starts at 0.
    ~SentCounter() { TMyConnection::RemoveStatementHook(id_); }
    std::atomic<int> count{0};
    QString sql_;
    std::function<void()> before_;
    int id_;
};

// Returns the server error code, or 0 when f does not throw; other exception types pass through to
// the caller.
int errorCodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EMySqlError& e) {
        return e.ErrorCode();
    }
    return 0;
}

} // namespace

TEST_F(StoreFixture, ReadAfterKillConnectionReconnectsAndSucceeds)
{
    const qint64 first = sessionId();
    kill(first);
    // The 100 ms pause gives the server time to end the killed session before the next read.
    QThread::msleep(100);
    EXPECT_EQ(dmCommonData().GetSQLValue("SELECT 40 + 2").toInt(), 42);
    EXPECT_NE(sessionId(), first);
    EXPECT_EQ(StoreConnectionState, scsConnected);
}

// Every send is killed, so the count of 6 means one first attempt plus five retries before the
// loss is passed to the caller.
TEST_F(StoreFixture, SixthConsecutiveLossReachesTheCaller)
{
    const QString sql = "SELECT 7";
    // kill the store session each time the statement is about to go
    SentCounter killer(sql, [this] {
        // This kills the session behind the connection's current handle, which is the new one
        // after each reconnect; with no connection it kills id 0.
        kill(main_->ZConnection1() ? qint64(mysql_thread_id(main_->ZConnection1()->Handle())) : 0);
        QThread::msleep(50);
    });
    const int code = errorCodeOf([&] { dmCommonData().GetSQLValue(sql); });
    EXPECT_TRUE(IsConnectionLostCode(code)) << code;
    EXPECT_EQ(killer.count, 6);
}

// Each case fails with a code that is not a lost connection, so its counter must show exactly one
// send.
TEST_F(StoreFixture, SyntaxErrorsAndAccessDeniedAreNeverRetried)
{
    ASSERT_TRUE(BlTest::ExecRoot("DROP USER IF EXISTS 'bl_limited'@'%'"));
    ASSERT_TRUE(BlTest::ExecRoot("CREATE USER 'bl_limited'@'%' IDENTIFIED BY 'pw'"));
    TMyConnection limited;
    limited.Server = BlTest::TestServer()->host;
    limited.Port = BlTest::TestServer()->port;
    limited.Username = "bl_limited";
    limited.Password = "pw";
    struct Case {
        TMyConnection* connection;
        QString sql;
        int code;
    } cases[] = {
        {main_->ZConnection1(), "SELEC 1", 1064},
        {main_->ZConnection1(), "UPDATE t SET qty = qty - 1 WHERE", 1064},
        // "Access denied for user 'bl_limited'@'...' to database ...": no lost connection
        {&limited, "USE " + db_, 1044},
    };
    for (const Case& c : cases) {
        SentCounter counter(c.sql);
        TMyQuery q;
        q.Connection = c.connection;
        q.SQL = c.sql;
        EXPECT_EQ(errorCodeOf([&] { dmCommonData().ExecQuery(&q); }), c.code) << c.sql.toStdString();
        EXPECT_EQ(counter.count, 1) << c.sql.toStdString();
    }
    // qty still 10 shows that the malformed UPDATE changed nothing.
    EXPECT_EQ(qty(), 10);
    BlTest::ExecRoot("DROP USER IF EXISTS 'bl_limited'@'%'");
}

TEST_F(StoreFixture, WriteKilledWhileRunningIsAppliedAtMostOnceAndFails)
{
    // SLEEP(2) keeps the statement running, so the kill at 600 ms arrives while the server is
    // working on it.
    const QString sql = "UPDATE t SET qty = qty - 1 WHERE id = 1 AND SLEEP(2) = 0";
    SentCounter counter(sql);
    const qint64 id = sessionId();
    std::thread killer([id] {
        QThread::msleep(600);
        kill(id);
    });
    const int code = errorCodeOf([&] { dmCommonData().ExecCustomSQL(sql); });
    killer.join();
    EXPECT_TRUE(IsConnectionLostCode(code)) << code;
    EXPECT_EQ(counter.count, 1);
    // qty is 10 or 9 depending on whether the update was applied before the kill; 8 would mean it
    // ran twice.
    EXPECT_GE(qty(), 9);
    // the connection is usable again afterwards
    EXPECT_EQ(dmCommonData().GetSQLValue("SELECT 1").toInt(), 1);
}

// This session was killed while idle, so the write is sent once on the new session and qty goes
// from 10 to 9.
TEST_F(StoreFixture, WriteOnAConnectionClosedWhileIdleIsSentOnceOnTheNewSession)
{
    const QString sql = "UPDATE t SET qty = qty - 1 WHERE id = 1";
    kill(sessionId());
    QThread::msleep(100);
    SentCounter counter(sql);
    EXPECT_EQ(dmCommonData().ExecCustomSQL(sql), 1);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(qty(), 9);
}

TEST_F(StoreFixture, WriteWhileNotConnectedIsNeverDroppedAsSuccess)
{
    // Even in the reconnecting state, the write is sent and fails with the server's own error
    // instead of being dropped; the read below is skipped and leaves the dataset closed.
    StoreConnectionState = scsReconnecting;
    EXPECT_EQ(errorCodeOf([&] { dmCommonData().ExecCustomSQL("UPDATE no_such_table SET a = 1"); }), 1146);
    // a read in that state simply does not happen
    TMyQuery q;
    q.SQL = "SELECT * FROM no_such_table";
    EXPECT_NO_THROW(dmCommonData().OpenDataSet(&q));
    EXPECT_FALSE(q.Active());
}

class SessionFixture : public StoreFixture {
protected:
    // afterConnect_ is set in the constructor, so it is in place before SetUp connects.
    SessionFixture() { afterConnect_ = "SET group_concat_max_len = 12345"; }
};

TEST_F(SessionFixture, SessionSettingsAreAppliedAgainAfterReconnect)
{
    const QString before = dmCommonData().GetSQLValue("SELECT CONCAT(@@group_concat_max_len, '|', @@sql_mode)").toString();
    // "12345|" means the after-connect value is set and sql_mode is empty.
    EXPECT_EQ(before, "12345|");
    kill(sessionId());
    QThread::msleep(100);
    EXPECT_EQ(dmCommonData().GetSQLValue("SELECT CONCAT(@@group_concat_max_len, '|', @@sql_mode)").toString(), before);
}

TEST(ConnectionRules, LostConnectionByCodeAndRepeatableStatements)
{
    EXPECT_TRUE(IsConnectionLostCode(2006));
    EXPECT_TRUE(IsConnectionLostCode(2013));
    EXPECT_TRUE(IsConnectionLostCode(2055));
    EXPECT_TRUE(IsConnectionLostCode(2003));
    EXPECT_FALSE(IsConnectionLostCode(1045));   // Access denied for user 'u'@'host'
    EXPECT_FALSE(IsConnectionLostCode(1064));
    // The decision rests on the code, not the message: text mentioning "(lost)" with code 1045 is
    // still not a lost connection.
    EXPECT_FALSE(IsConnectionLostError(EMySqlError("Access denied for user 'u'@'host' (lost)", 1045)));
    EXPECT_TRUE(IsNotSentCode(2006));
    EXPECT_FALSE(IsNotSentCode(2013));
    // Only single read-only statements count as repeatable; the multi-statement, write, versioned
    // comment, INTO OUTFILE and CALL cases do not. A ';' inside a literal or at the end does not
    // make a statement multi.
    const struct {
        const char* sql;
        bool repeatable;
    } cases[] = {
        {"SELECT 1", true},
        {"  /* c */ select * from t", true},
        {"(SELECT 1) UNION (SELECT 2)", true},
        {"SHOW TABLES", true},
        {"SET NAMES utf8", true},
        {"SELECT 1; DELETE FROM t", false},
        {"SELECT ';' FROM t;", true},
        {"UPDATE t SET qty = qty - 1", false},
        {"INSERT INTO t VALUES (2, 1)", false},
        {"/*!40101 SET x=1 */", false},
        {"SELECT * INTO OUTFILE '/tmp/x' FROM t", false},
        {"CALL p()", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRepeatableStatement(c.sql), c.repeatable) << c.sql;
}
