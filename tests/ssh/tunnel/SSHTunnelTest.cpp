// SSH tunnels through a real OpenSSH server on loopback to the test MariaDB server.
#include "TestDatabase.h"
#include "TestSshServer.h"

#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSSHUtils.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One server serves the whole suite; it is created in SetUpTestSuite and destroyed only after
// every tunnel has been stopped.
std::unique_ptr<BlTest::SshServer> gServer;

class SSHTunnelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gServer = std::make_unique<BlTest::SshServer>(); }
    static void TearDownTestSuite()
    {
        StopAllSSHClients();
        gServer.reset();
    }
    void SetUp() override
    {
        BL_REQUIRE_SSH_SERVER(*gServer);
        BL_REQUIRE_TEST_SERVER();
        // db_.port is the database port that tunnels forward to, and it is also the port used for
        // direct comparisons.
        db_ = *BlTest::TestServer();
        // The test prompt accepts every key and records how many prompts were shown and the last
        // key info, so tests can check that a prompt appeared exactly once.
        SetSSHHostKeyPrompt([this](const TSSHHostKeyInfo& info) {
            ++prompts_;
            lastPrompt_ = info;
            return true;
        });
    }
    void TearDown() override
    {
        // Stopping the tunnels and resetting each hook to an empty function means the next test
        // starts with no tunnels and the program's own clock, prompt and silent-mode query.
        StopAllSSHClients();
        SetSSHTunnelClock({});
        SetSSHHostKeyPrompt({});
        SetSilentModeQuery({});
    }

    // a local port from 40000 on with `count` free ports after it
    static int FreePortRun(int count)
    {
        // The start depends on FreePort so that parallel runs spread out, and stepping by count +
        // 1 keeps the windows from overlapping. Each QTcpServer closes at the end of its
        // iteration, so the ports are free again when this returns; the result is 0 if no run fits
        // below 65000.
        for (int p = 40000 + BlTest::SshServer::FreePort() % 10000; p < 65000; p += count + 1) {
            bool free = true;
            for (int i = 0; i <= count && free; ++i) {
                QTcpServer s;
                free = s.listen(QHostAddress::LocalHost, static_cast<quint16>(p + i));
            }
            if (free)
                return p;
        }
        return 0;
    }

    void run(int localPort, const QString& password = QString())
    {
        // A null password means the server's real one, while an empty but non-null string is
        // passed through as given.
        RunSSHClient(gServer->user(), password.isNull() ? gServer->password() : password, localPort, true, QString(),
                     gServer->port(), 10000, QStringLiteral("127.0.0.1"), db_.port);
    }

    std::unique_ptr<TMyConnection> connect(int port)
    {
        auto c = BlTest::TestServerConnectionAt(port);
        c->ConnectTimeout = 10;
        // Connecting here makes a failure through the tunnel throw inside the test that asked for
        // the connection.
        c->Connect();
        return c;
    }

    static QStringList rows(TMyConnection& c, const QString& sql)
    {
        QStringList out;
        auto r = c.OpenSQL(sql);
        while (r->Next()) {
            QStringList cells;
            for (int i = 0; i < r->FieldCount(); ++i)
                cells << (r->IsNull(i) ? QStringLiteral("<null>") : r->Text(i));
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    static const TUseSSHStruct* find(const std::vector<TUseSSHStruct>& list, int localPort)
    {
        // The returned pointer points into the given vector and is valid only while that vector
        // lives.
        for (const auto& item : list)
            if (item.LocalPort == localPort)
                return &item;
        return nullptr;
    }

    BlTest::DbParams db_;
    int prompts_ = 0;
    TSSHHostKeyInfo lastPrompt_;
};

TEST_F(SSHTunnelTest, QueryThroughTunnelGivesTheRowsOfDirectTcp)
{
    const int local = FreePortRun(0);
    run(local);
    // the key was shown once, accepted and stored
    EXPECT_EQ(prompts_, 1);
    // Accepting the key also stored it under the SSH host and port, in the server's own text form.
    EXPECT_EQ(StoredSSHHostKey(QStringLiteral("127.0.0.1"), gServer->port()), gServer->hostKeyText());
    EXPECT_TRUE(lastPrompt_.Fingerprint.startsWith(QStringLiteral("SHA256:")));

    auto direct = connect(db_.port);
    auto tunnelled = connect(local);
    for (const QString& sql :
         {QStringLiteral("SELECT table_name, engine, table_rows FROM information_schema.tables "
                         "WHERE table_schema = 'mysql' ORDER BY table_name"),
          QStringLiteral("WITH d(n) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
                         "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL "
                         "SELECT 9) SELECT a.n + 10 * b.n + 100 * c.n + 1000 * e.n AS n, MD5(a.n * b.n + c.n), "
                         "REPEAT(CHAR(65 + (a.n + c.n) % 26), 700) FROM d a, d b, d c, d e WHERE e.n < 6 ORDER BY n")}) {
        // Each query's rows through the tunnel must match those over direct TCP. The second query
        // cross-joins four digit tables with e.n < 6, giving 10 × 10 × 10 × 6 = 6000 rows of
        // 700-character text.
        const QStringList a = rows(*direct, sql);
        const QStringList b = rows(*tunnelled, sql);
        EXPECT_FALSE(a.isEmpty());
        if (sql.contains(QLatin1String("REPEAT"))) {
            EXPECT_EQ(a.size(), 6000);
        }
        EXPECT_EQ(a, b) << sql.toStdString();
    }
    // several connections through one tunnel at once
    auto second = connect(local);
    EXPECT_EQ(second->GetValue(QStringLiteral("SELECT 40 + 2")).toInt(), 42);
    EXPECT_EQ(tunnelled->GetValue(QStringLiteral("SELECT CONNECTION_ID() <> 0")).toInt(), 1);

    // a second start for the known server asks nothing
    tunnelled.reset();
    second.reset();
    const int other = FreePortRun(0);
    // A new local port to the same target is used; the count stays at 1 because the stored key
    // matches.
    RunSSHClient(gServer->user(), gServer->password(), other, true, QString(), gServer->port(), 10000,
                 QStringLiteral("127.0.0.1"), db_.port + 0);
    EXPECT_EQ(prompts_, 1);
}

TEST_F(SSHTunnelTest, SharedTunnelIsCountedLeftIdleAndReaped)
{
    quint64 now = 1000000;
    // The fake clock lets idle times be set exactly instead of waited for.
    SetSSHTunnelClock([&now] { return now; });
    const int local = FreePortRun(0);
    run(local);
    // The same port and target started twice share one entry, with CountUses 2 and IdleSince 0
    // while it is in use.
    run(local);
    auto list = SSHTunnelList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].CountUses, 2);
    EXPECT_EQ(list[0].IdleSince, 0u);

    StopSSHClient(local, db_.port, QStringLiteral("127.0.0.1"));
    // Each stop lowers the count; at 0 the entry stays and IdleSince takes the clock value.
    StopSSHClient(local, db_.port, QStringLiteral("127.0.0.1"));
    list = SSHTunnelList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].CountUses, 0);
    EXPECT_EQ(list[0].IdleSince, now);
    // idle, but still carrying connections
    EXPECT_EQ(connect(local)->GetValue(QStringLiteral("SELECT 7")).toInt(), 7);

    // a third start reuses it and clears the idle time
    run(local);
    list = SSHTunnelList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].CountUses, 1);
    EXPECT_EQ(list[0].IdleSince, 0u);
    StopSSHClient(local, db_.port, QStringLiteral("127.0.0.1"));

    // more stops than starts
    EXPECT_THROW(StopSSHClient(local, db_.port, QStringLiteral("127.0.0.1")), ESSHTunnelError);

    now += 119000;
    EXPECT_EQ(ReapIdleSSHTunnels(), 0);
    EXPECT_EQ(SSHTunnelList().size(), 1u);
    now += 2000;
    EXPECT_EQ(ReapIdleSSHTunnels(), 1);
    EXPECT_TRUE(SSHTunnelList().empty());
    // After reaping, the local port no longer accepts connections.
    EXPECT_THROW(connect(local), EMySqlError);
}

TEST_F(SSHTunnelTest, PortOfTheListIsRefusedForAnotherTunnel)
{
    const int local = FreePortRun(0);
    run(local);
    StopSSHClient(local, db_.port, QStringLiteral("127.0.0.1"));   // idle: count 0
    try {
        // The idle entry still reserves its port, so a tunnel to a different target (db_.port + 1)
        // on it is refused.
        RunSSHClient(gServer->user(), gServer->password(), local, true, QString(), gServer->port(), 10000,
                     QStringLiteral("127.0.0.1"), db_.port + 1);
        FAIL() << "no error";
    } catch (const ESSHTunnelError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Port \"%1\" already used. Please select another port number.").arg(local));
    }
    EXPECT_EQ(SSHTunnelList().size(), 1u);
}

TEST_F(SSHTunnelTest, FreeTunnelPortSkipsTheListAndPortsInUse)
{
    // base through base + 6 were free when checked.
    const int base = FreePortRun(6);
    ASSERT_GT(base, 0);
    run(base);
    RunSSHClient(gServer->user(), gServer->password(), base + 3, true, QString(), gServer->port(), 10000,
                 QStringLiteral("127.0.0.1"), db_.port + 1);   // the port need not answer to start a tunnel
    // Ports base and base + 3 are in the list, and the expected result for a new target is base +
    // 4, one past base + 3.
    EXPECT_EQ(GetFreeTunnelPort(db_.port + 2, QStringLiteral("127.0.0.1")), base + 4);

    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, static_cast<quint16>(base + 4)));
    EXPECT_EQ(GetFreeTunnelPort(db_.port + 2, QStringLiteral("127.0.0.1")), base + 5);

    // a tunnel that already goes there gives its own port; one in use keeps its idle time 0
    EXPECT_EQ(GetFreeTunnelPort(db_.port, QStringLiteral("127.0.0.1")), base);
    const auto list = SSHTunnelList();
    ASSERT_NE(find(list, base), nullptr);
    EXPECT_EQ(find(list, base)->IdleSince, 0u);
    EXPECT_EQ(find(list, base)->CountUses, 1);
}

TEST_F(SSHTunnelTest, WrongPasswordFailsClearlyAndFreesThePort)
{
    const int local = FreePortRun(0);
    try {
        run(local, QStringLiteral("not the password"));
        FAIL() << "no error";
    } catch (const ESSHTunnelError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create SSH tunnel. Check SSH settings")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("authentication of user \"%1\"").arg(gServer->user())))
            << e.Message().toStdString();
    }
    // The failed start leaves no entry behind, and the next lines check that its local port was
    // released.
    EXPECT_TRUE(SSHTunnelList().empty());
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost, static_cast<quint16>(local)));
}

TEST_F(SSHTunnelTest, ChangedHostKeyIsRefused)
{
    const QString other = BlTest::SshServer::GenerateKeyText();
    ASSERT_FALSE(other.isEmpty());
    // A different key stored for this host and port must make the start fail without any prompt.
    StoreSSHHostKey(QStringLiteral("127.0.0.1"), gServer->port(), other);
    const int local = FreePortRun(0);
    try {
        run(local);
        FAIL() << "no error";
    } catch (const ESSHTunnelError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("differs from the one accepted before"))) << e.Message().toStdString();
    }
    EXPECT_EQ(prompts_, 0);
    // The refusal does not overwrite the key that was accepted before.
    EXPECT_EQ(StoredSSHHostKey(QStringLiteral("127.0.0.1"), gServer->port()), other);
    EXPECT_TRUE(SSHTunnelList().empty());
}

TEST_F(SSHTunnelTest, UnknownHostKeyIsRefusedInSilentMode)
{
    ForgetSSHHostKey(QStringLiteral("127.0.0.1"), gServer->port());
    // With the program's own prompt in silent mode, the unknown key is refused and nothing gets
    // stored.
    SetSSHHostKeyPrompt({});   // the program's own prompt
    SetSilentModeQuery([] { return true; });
    EXPECT_THROW(run(FreePortRun(0)), ESSHTunnelError);
    EXPECT_TRUE(StoredSSHHostKey(QStringLiteral("127.0.0.1"), gServer->port()).isEmpty());
    EXPECT_TRUE(SSHTunnelList().empty());
}

TEST_F(SSHTunnelTest, BlankSshHostOrAnExplicitOneReachTheDatabase)
{
    struct Case {
        bool same;
        QString sshHost;
    };
    // All three cases must reach the database: a blank SSH host, an explicit loopback one, and,
    // with the flag set, an address from the documentation range.
    for (const Case& c : {Case{false, QStringLiteral("   ")}, Case{false, QStringLiteral("127.0.0.1")},
                          Case{true, QStringLiteral("192.0.2.1")}}) {
        const int local = FreePortRun(0);
        RunSSHClient(gServer->user(), gServer->password(), local, c.same, c.sshHost, gServer->port(), 10000,
                     QStringLiteral("127.0.0.1"), db_.port);
        EXPECT_EQ(connect(local)->GetValue(QStringLiteral("SELECT 5")).toInt(), 5) << c.sshHost.toStdString();
        // Stopping between cases makes each case start its own tunnel.
        StopAllSSHClients();
    }
}

TEST_F(SSHTunnelTest, PasswordIsOnNoCommandLine)
{
    const int local = FreePortRun(0);
    run(local);
    // The open connection keeps the tunnel in use while the process list is scanned.
    auto c = connect(local);
    const QByteArray password = gServer->password().toUtf8();
    int scanned = 0;
    // This scans the command line of every process readable under /proc on Linux.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        ++scanned;
        const QByteArray cmd = f.readAll();
        EXPECT_FALSE(cmd.contains(password)) << "process " << pid.toStdString();
        // The second check catches an argument that consists of the password's first six bytes
        // followed by the NUL that ends it.
        EXPECT_FALSE(cmd.contains(password.mid(0, 6) + QByteArray("\0", 1))) << "process " << pid.toStdString();
    }
    // Requiring more than two readable processes keeps the scan from passing without having looked
    // at anything.
    EXPECT_GT(scanned, 2);
}

} // namespace
