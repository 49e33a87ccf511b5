// The connection test against the test MariaDB server: silent kinds, time-out, the
// step-by-step dialog (offscreen) with its Internet step pointed at this machine.
#include "TestDatabase.h"

#include "uCheckConnect.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uMyConnection.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

class CheckConnectTest : public ::testing::Test {
protected:
    // Skips the test when no test server is configured, then copies its connection parameters.
    void SetUp() override
    {
        BL_REQUIRE_TEST_SERVER();
        db_ = *BlTest::TestServer();
    }
    // Builds a silent check of the given kind against the local server, using the server's user
    // and password.
    TTestInfo info(int kind) const
    {
        TTestInfo t;
        t.Host = QStringLiteral("127.0.0.1");
        t.Port = db_.port;
        t.User = db_.user;
        t.Password = db_.password;
        t.TestKind = kind;
        t.Silent = true;
        return t;
    }
    BlTest::DbParams db_;
};

TEST_F(CheckConnectTest, SilentKindsAgainstTheServer)
{
    const QString db = BlTest::CreateFreshDatabase(QStringLiteral("blcc"));
    ASSERT_FALSE(db.isEmpty());
    // Kind 0 needs an existing database, kind 1 passes even with no password, and kind 2 fails on
    // a wrong password.
    struct Case {
        int kind;
        QString database;
        QString password;
        bool expected;
    };
    const QList<Case> cases = {
        {0, db, db_.password, true},
        {0, db + QStringLiteral("_missing"), db_.password, false},
        {1, QString(), QString(), true},
        {2, QString(), db_.password, true},
        {2, QString(), QStringLiteral("wrong password"), false},
        {3, QString(), db_.password, true},
    };
    for (const Case& c : cases) {
        TTestInfo t = info(c.kind);
        t.Database = c.database;
        t.Password = c.password;
        TfmCheckConnect dlg;
        EXPECT_EQ(dlg.ExecuteTest(t), c.expected) << "kind " << c.kind << " " << c.database.toStdString();
        if (!c.expected) {
            // A failed check leaves a message in CheckConnectLastError.
            EXPECT_FALSE(CheckConnectLastError().isEmpty());
        }
        // Without KeepConnected, no open connection is left in t.
        EXPECT_FALSE(t.Connection && t.Connection->Connected());   // not kept
    }
    BlTest::DropDatabase(db);
}

TEST_F(CheckConnectTest, DatabaseListLeavesInternalNamesOut)
{
    const QString shop = BlTest::CreateFreshDatabase(QStringLiteral("shop"));
    const QString hidden = BlTest::CreateFreshDatabase(QStringLiteral("autoimport_db_"));
    TTestInfo t = info(3);
    // With KeepConnected, t.Connection stays open for the caller and can still run queries.
    t.KeepConnected = true;
    TfmCheckConnect dlg;
    ASSERT_TRUE(dlg.ExecuteTest(t));
    EXPECT_TRUE(t.DatabaseList().contains(shop));
    EXPECT_FALSE(t.DatabaseList().contains(hidden));
    EXPECT_FALSE(t.DatabaseList().contains(QStringLiteral("mysql")));
    EXPECT_FALSE(t.DatabaseList().contains(QStringLiteral("information_schema")));
    ASSERT_TRUE(t.Connection && t.Connection->Connected());   // kept for the caller
    EXPECT_EQ(t.Connection->GetValue(QStringLiteral("SELECT 1")).toInt(), 1);
    // Hidden names match regardless of case, and "autoimport_db" without its trailing underscore
    // is not hidden.
    for (const char* name : {"Mysql", "AutoImport_DB_12", "icecat", "PDF_catalog_creator"})
        EXPECT_TRUE(IsHiddenTestDatabase(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(IsHiddenTestDatabase(QStringLiteral("autoimport_db")));
    BlTest::DropDatabase(shop);
    BlTest::DropDatabase(hidden);
}

TEST_F(CheckConnectTest, TestStatementRunsAgainstThePrefixedTable)
{
    const QString db = BlTest::CreateFreshDatabase(QStringLiteral("blcc"));
    ASSERT_TRUE(BlTest::ExecRoot(QStringLiteral("CREATE TABLE tp_core_store (id INT)"), nullptr, db));
    SetCommonTablePrefixSource([] { return std::optional<QString>(QStringLiteral("tp_")); });
    TTestInfo t = info(0);
    t.Database = db;
    t.RunTestStatement = true;
    t.TestStatement = QStringLiteral("SELECT * FROM /*PREFIX*/core_store");
    TfmCheckConnect dlg;
    EXPECT_TRUE(dlg.ExecuteTest(t));
    SetCommonTablePrefixSource([] { return std::optional<QString>(QStringLiteral("other_")); });
    EXPECT_FALSE(dlg.ExecuteTest(t));
    // An empty source leaves later tests with no prefix.
    SetCommonTablePrefixSource({});
    BlTest::DropDatabase(db);
}

TEST_F(CheckConnectTest, ServerThatNeverAnswersTimesOut)
{
    // The server accepts the connection but never replies, so the client waits until its time-out.
    QTcpServer silent;   // accepts, never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TTestInfo t = info(2);
    t.Port = silent.serverPort();
    t.TimeOut = 5000;
    TfmCheckConnect dlg;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(dlg.ExecuteTest(t));
    EXPECT_GE(clock.elapsed(), 5000);
    EXPECT_LT(clock.elapsed(), 9000);
    // A time-out leaves no last error, unlike a failure the server answered.
    EXPECT_TRUE(CheckConnectLastError().isEmpty());
    EXPECT_FALSE(t.Connection);
    // 5000 is kept as it is, while values just below it or above 60000 become 10000.
    EXPECT_EQ(CheckConnectTimeOut(4999), 10000);
    EXPECT_EQ(CheckConnectTimeOut(60001), 10000);
    EXPECT_EQ(CheckConnectTimeOut(5000), 5000);
}

TEST_F(CheckConnectTest, PortThatDropsTheConnectionFails)
{
    // a listener on a thread of its own that accepts and closes at once
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Leaving sin_port at 0 lets the system choose a free port, which getsockname reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    // Accepts one connection and closes it at once, so the client sees the connection dropped.
    std::thread dropper([fd] {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0)
            ::close(c);
    });
    TTestInfo t = info(1);
    t.Port = port;
    TfmCheckConnect dlg;
    EXPECT_FALSE(dlg.ExecuteTest(t));
    dropper.join();
    ::close(fd);
    t.Port = db_.port;
    // The same dialog object passes once the port points back at the real server.
    EXPECT_TRUE(dlg.ExecuteTest(t));
}

TEST_F(CheckConnectTest, StepDialogRunsItsFourSteps)
{
    // Listening on port 80 on every address lets the Internet and host steps reach this machine.
    QTcpServer web;   // the "web hosts" of the Internet and host steps
    if (!web.listen(QHostAddress::Any, 80))
        GTEST_SKIP() << "cannot listen on port 80 (needs root)";
    // The first call declares the setting so that SetString can store a value in it.
    CheckConnectInternetHosts();   // declares the setting
    ManagerSettings()->SetString(QStringLiteral("CheckConnectInternetHosts"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(CheckConnectInternetHosts(), QStringList{QStringLiteral("127.0.0.1")});

    TTestInfo t = info(0);
    t.Interactive = true;
    TfmCheckConnect dlg;
    QStringList statuses;
    QString portDetail;
    // A zero timer fires once the dialog's loop is running inside ExecuteTest. It starts the
    // steps, reads the four row statuses, opens the details and accepts the dialog.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.StartClick();
        for (int i = 0; i < 4; ++i)
            statuses << dlg.RowStatus(i);
        portDetail = dlg.RowDetail(2);
        dlg.DetailsClick();
        // After Details is clicked, the child row under the port step is visible and the button
        // offers to hide them.
        EXPECT_FALSE(dlg.Row(2)->child(0)->isHidden());
        dlg.accept();
    });
    EXPECT_TRUE(dlg.ExecuteTest(t));
    EXPECT_EQ(statuses, (QStringList{"Success", "Success", "Success", "Success"}));
    EXPECT_TRUE(portDetail.contains(QStringLiteral("Connecting to host 127.0.0.1:%1 - OK.").arg(db_.port)))
        << portDetail.toStdString();
    EXPECT_EQ(dlg.btnDetails->text(), QStringLiteral("Hide &Details"));

    // a wrong password fails the database row only, with its suggestion
    t.Password = QStringLiteral("wrong");
    TfmCheckConnect dlg2;
    QString dbSuggestion;
    QTimer::singleShot(0, &dlg2, [&] {
        dlg2.StartClick();
        statuses.clear();
        for (int i = 0; i < 4; ++i)
            statuses << dlg2.RowStatus(i);
        // Column 2 of the database row holds the suggestion text.
        dbSuggestion = dlg2.Row(3)->text(2);
        dlg2.accept();
    });
    EXPECT_FALSE(dlg2.ExecuteTest(t));
    EXPECT_EQ(statuses, (QStringList{"Success", "Success", "Success", "Failed"}));
    EXPECT_TRUE(dbSuggestion.startsWith(QStringLiteral("1. Make sure you have specified valid database username")));
    EXPECT_TRUE(dlg2.RowDetail(3).contains(QStringLiteral("Access denied"))) << dlg2.RowDetail(3).toStdString();
}

} // namespace
