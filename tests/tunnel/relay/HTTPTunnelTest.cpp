// The HTTP tunnel against the real thing: our relay, bl_tunnel.php behind "php -S" with
// several workers, and the test MariaDB server behind the script.
#include "CommonDM.h"
#include "TestDatabase.h"
#include "TestTunnelServer.h"
#include "uCheckConnect.h"
#include "uCustomManagerSettings.h"
#include "uDataAccessClasses.h"
#include "uHTTPTunnel.h"
#include "uManagerSettings.h"
#include "uMyConnection.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <QHostAddress>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace {

// Per-test fixture: the test server's parameters plus a php -S tunnel script that serves that
// server. start() must succeed before params() is called, because params() dereferences php.
struct TunnelEnv {
    BlTest::DbParams db;
    std::unique_ptr<BlTest::TunnelServer> php;

    // False when no test server runs (why set by TestServer) or when the script's server failed
    // (why copied from it).
    bool start(QString* why)
    {
        const auto server = BlTest::TestServer(why);
        if (!server)
            return false;
        db = *server;
        php = std::make_unique<BlTest::TunnelServer>(db);
        if (!php->ok())
            *why = php->why();
        return php->ok();
    }
    // The valid parameter set: script URL, test account, and the server's host and port. The
    // refusal test below alters these fields one at a time. A keep-alive of 1 s keeps the idleness
    // test down to seconds.
    THTTPTunnelParams params() const
    {
        THTTPTunnelParams p;
        p.URL = php->url();
        p.UserName = db.user;
        p.Password = db.password;
        p.DatabaseHost = db.host;
        p.DatabasePort = db.port;
        p.KeepAliveSeconds = 1;
        return p;
    }
    // The relay listens on a local port, and a client reaches the store by connecting there as if
    // to the server itself.
    static std::unique_ptr<TMyConnection> connect(THTTPTunnelRelay& relay, const QString& database = QString())
    {
        return BlTest::ConnectTestServerAt(relay.Port(), database);
    }
    static std::unique_ptr<TMyConnection> direct(const QString& database = QString())
    {
        return BlTest::ConnectTestServer(database);
    }
};

// Declares env in the caller's scope, which is why only the check is wrapped in do/while. A
// missing php skips the test. Any other start failure fails it, because the server is already
// known to run.
#define REQUIRE_TUNNEL(env)                                                     \
    BL_REQUIRE_TEST_SERVER();                                                   \
    TunnelEnv env;                                                              \
    do {                                                                        \
        QString why_;                                                           \
        if (!env.start(&why_)) {                                                \
            if (why_.contains(QLatin1String("not installed")))                  \
                GTEST_SKIP() << why_.toStdString();                             \
            GTEST_FAIL() << why_.toStdString();                                 \
        }                                                                       \
    } while (0)

// Each row becomes its field texts joined by tabs, with NULL written as <null>, so NULL and an
// empty string compare as different.
QStringList allRows(TMyConnection& c, const QString& sql)
{
    QStringList rows;
    auto r = c.OpenSQL(sql);
    while (r->Next()) {
        QStringList row;
        for (int i = 0; i < r->FieldCount(); ++i)
            row << (r->IsNull(i) ? QStringLiteral("<null>") : r->Text(i));
        rows << row.join(QChar(9));
    }
    return rows;
}

// Polls every 50 ms until ms have passed, then checks once more, so a condition that turns true at
// the deadline still counts.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

// Asks the server, through the root account, whether a connection with this id is still listed;
// QueryValue returns the count as text.
bool connectionExists(qint64 id)
{
    return BlTest::QueryValue(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)) ==
           QLatin1String("1");
}

} // namespace

// The shared fixture database is only read here; the one write goes to a temporary table that
// vanishes with the session.
TEST(HTTPTunnel, RunsTheStoreQueriesLikeADirectConnection)
{
    BL_REQUIRE_FIXTURE("magento1-populated.sql.gz");
    REQUIRE_TUNNEL(env);
    QString error;
    const QString store = BlTest::SharedFixtureDatabase(QStringLiteral("magento1-populated.sql.gz"), &error);
    ASSERT_FALSE(store.isEmpty()) << error.toStdString();
    THTTPTunnelRelay relay(env.params());
    relay.Start();
    auto direct = env.direct(store);
    // two sessions at once: each holds a worker of the web server for its whole life
    auto first = TunnelEnv::connect(relay, store);
    auto second = TunnelEnv::connect(relay, store);
    // Two client connections must give two relay sessions, one for each session in the script.
    EXPECT_EQ(relay.ActiveSessions(), 2);
    const QStringList queries = {
        QStringLiteral("SELECT entity_type_id, entity_type_code, entity_table FROM eav_entity_type ORDER BY entity_type_id"),
        QStringLiteral("SELECT store_id, code, website_id, group_id, name, is_active FROM core_store ORDER BY store_id"),
        QStringLiteral("SELECT attribute_id, attribute_code, backend_type, frontend_label FROM eav_attribute ORDER BY attribute_id"),
        QStringLiteral("SELECT e.entity_id, e.sku, v.value FROM catalog_product_entity e LEFT JOIN catalog_product_entity_varchar v "
                       "ON v.entity_id = e.entity_id AND v.store_id = 0 AND v.attribute_id = (SELECT attribute_id FROM "
                       "eav_attribute WHERE attribute_code = 'name' AND entity_type_id = 4) ORDER BY e.entity_id"),
        QStringLiteral("SELECT path, value FROM core_config_data ORDER BY config_id"),
        QStringLiteral("SELECT COUNT(*), SUM(LENGTH(value)) FROM catalog_product_entity_text"),
    };
    for (const QString& sql : queries) {
        const QStringList expected = allRows(*direct, sql);
        // An empty direct result would make the comparison prove nothing, so it stops the test.
        ASSERT_FALSE(expected.isEmpty()) << sql.toStdString();
        EXPECT_EQ(allRows(*first, sql), expected) << sql.toStdString();
        EXPECT_EQ(allRows(*second, sql), expected) << sql.toStdString();
    }
    // writes go up and come back
    first->ExecSQL(QStringLiteral("CREATE TEMPORARY TABLE t_tunnel (id INT PRIMARY KEY, v TEXT)"));
    // The C++ literal 'b\\'c' is b\'c in SQL, which the server stores as b'c. Two rows are
    // affected, and the escaped quote must survive the trip up.
    EXPECT_EQ(first->ExecSQL(QStringLiteral("INSERT INTO t_tunnel VALUES (1, 'a'), (2, 'b\\'c')")), 2);
    EXPECT_EQ(first->GetValue(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t_tunnel")).toString(),
              QStringLiteral("a,b'c"));
}

TEST(HTTPTunnel, CarriesAFiftyMegabyteResultIntact)
{
    REQUIRE_TUNNEL(env);
    THTTPTunnelRelay relay(env.params());
    relay.Start();
    auto c = TunnelEnv::connect(relay);
    // 52,000 rows of 1,040 bytes: the row number, 1,000 letters that depend on it and its md5
    const QString sql = QStringLiteral(
        "WITH RECURSIVE seq(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM seq WHERE n < 51999) "
        "SELECT n, REPEAT(CHAR(65 + n % 26, 97 + n % 23), 500), MD5(n) FROM seq");
    // Raised so that the recursion's 52,000 steps stay within the session limit, whatever that
    // limit is by default.
    c->ExecSQL(QStringLiteral("SET SESSION max_recursive_iterations = 100000"));
    auto r = c->OpenSQL(sql);
    qint64 rows = 0, bytes = 0;
    bool intact = true;
    while (r->Next()) {
        // Each row is recomputed from its own n. For n = 27, 65 + 27 % 26 gives 'B' and 97 + 27 %
        // 23 gives 'e', and "Be" repeats 500 times. n must also equal the running row count, which
        // catches lost, duplicated or reordered rows.
        const qint64 n = r->Text(0).toLongLong();
        QByteArray pair;
        pair.append(char(65 + n % 26)).append(char(97 + n % 23));
        const QByteArray text = r->Bytes(1);
        const QByteArray md5 = r->Bytes(2);
        // MD5(n) in SQL hashes the decimal text of n, the same bytes as QByteArray::number(n).
        if (n != rows || text != pair.repeated(500) ||
            md5 != QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex()) {
            intact = false;
            break;
        }
        bytes += text.size() + md5.size() + r->Bytes(0).size();
        ++rows;
    }
    EXPECT_TRUE(intact) << "row " << rows;
    EXPECT_EQ(rows, 52000);
    // Each row carries 1,000 letters plus 32 hex digits, so 52,000 rows give at least 53,664,000
    // bytes before the digits of n are counted.
    EXPECT_GE(bytes, 50LL * 1000 * 1000);
    // and the session goes on
    EXPECT_EQ(c->GetValue(QStringLiteral("SELECT 6 * 7")).toInt(), 42);
}

TEST(HTTPTunnel, CarriesAStatementOfSeveralMegabytesUp)
{
    REQUIRE_TUNNEL(env);
    THTTPTunnelRelay relay(env.params());
    relay.Start();
    auto c = TunnelEnv::connect(relay);
    QByteArray value;
    // The numbers i × 7919 followed by commas, until the text reaches 3 MiB. Digits and commas
    // need no escaping inside the SQL string, so LENGTH must equal value.size().
    for (int i = 0; value.size() < 3 * 1024 * 1024; ++i)
        value += QByteArray::number(i * 7919) + ',';
    auto r = c->OpenSQL(QStringLiteral("SELECT LENGTH('%1'), MD5('%1')").arg(QString::fromLatin1(value)));
    ASSERT_TRUE(r->Next());
    EXPECT_EQ(r->Text(0).toLongLong(), value.size());
    EXPECT_EQ(r->Bytes(1), QCryptographicHash::hash(value, QCryptographicHash::Md5).toHex());
}

TEST(HTTPTunnel, SurvivesIdlenessOverSeveralKeepAliveIntervals)
{
    REQUIRE_TUNNEL(env);
    THTTPTunnelRelay relay(env.params());   // keep-alive every second
    relay.Start();
    auto c = TunnelEnv::connect(relay);
    const qint64 id = c->GetValue(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
    QThread::msleep(5500);   // more than the relay's limit of three intervals without a byte
    // The same connection id shows that the same server session went on, with no silent reconnect.
    EXPECT_EQ(c->GetValue(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong(), id);
    EXPECT_EQ(relay.ActiveSessions(), 1);
    EXPECT_TRUE(relay.LastError().isEmpty()) << relay.LastError().toStdString();
}

TEST(HTTPTunnel, AServerSideKillReachesTheClientAsALostConnection)
{
    REQUIRE_TUNNEL(env);
    THTTPTunnelRelay relay(env.params());
    relay.Start();
    auto c = TunnelEnv::connect(relay);
    const qint64 id = c->GetValue(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
    QString error;
    // KILL through the root socket account ends the server side of the tunnelled session.
    ASSERT_TRUE(BlTest::ExecRoot(QStringLiteral("KILL CONNECTION %1").arg(id), &error)) << error.toStdString();
    // The relay must notice the ended session on its own within 5 s; only then does the client run
    // a statement.
    ASSERT_TRUE(waitFor([&] { return relay.ActiveSessions() == 0; }, 5000));
    try {
        c->GetValue(QStringLiteral("SELECT 1"));
        FAIL() << "the statement ran on a killed connection";
    } catch (const EMySqlError& e) {
        // The error must be of the lost-connection kind, not just any EMySqlError.
        EXPECT_TRUE(TdmCommonData::IsConnectionLostError(e)) << e.ErrorCode() << " " << e.what();
    }
    // The script must also delete its session file once its database connection is gone.
    EXPECT_TRUE(waitFor([&] { return env.php->sessionFiles().isEmpty(); }, 3000));
    // a reconnect goes through the same relay
    c->Disconnect();
    c->Connect();
    // A new connection id shows a fresh server session opened through the relay.
    EXPECT_NE(c->GetValue(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong(), id);
}

TEST(HTTPTunnel, ClosingTheClientEndsTheScriptsSessionAndTheMySQLConnection)
{
    REQUIRE_TUNNEL(env);
    THTTPTunnelRelay relay(env.params());
    relay.Start();
    auto c = TunnelEnv::connect(relay);
    const qint64 id = c->GetValue(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
    // Both are asserted first, so the later waits cannot pass when nothing existed to begin with.
    ASSERT_TRUE(connectionExists(id));
    ASSERT_EQ(env.php->sessionFiles().size(), 1);
    c->Disconnect();
    // Each of the three ends (server connection, script session file, relay session) gets 4 s to
    // clean up on its own.
    EXPECT_TRUE(waitFor([&] { return !connectionExists(id); }, 4000));
    EXPECT_TRUE(waitFor([&] { return env.php->sessionFiles().isEmpty(); }, 4000));
    EXPECT_TRUE(waitFor([&] { return relay.ActiveSessions() == 0; }, 4000));
}

TEST(HTTPTunnel, StoppingTheRelayEndsItsSessions)
{
    REQUIRE_TUNNEL(env);
    auto relay = std::make_unique<THTTPTunnelRelay>(env.params());
    relay->Start();
    auto c = TunnelEnv::connect(*relay);
    const qint64 id = c->GetValue(QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
    // Destroying the relay stops it, and the client is left connected to a relay that no longer
    // exists.
    relay.reset();
    EXPECT_TRUE(waitFor([&] { return !connectionExists(id); }, 4000));
    EXPECT_TRUE(env.php->sessionFiles().isEmpty());
    EXPECT_THROW(c->GetValue(QStringLiteral("SELECT 1")), EMySqlError);
}

TEST(HTTPTunnel, RefusesAWrongHashAndAnyOtherHostOrPort)
{
    REQUIRE_TUNNEL(env);
    // Each case changes one field of an otherwise valid parameter set; reason is a fragment that
    // the relay's error text must contain.
    struct Case {
        const char* name;
        std::function<void(THTTPTunnelParams&)> change;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"wrong password", [](THTTPTunnelParams& p) { p.Password += QLatin1Char('x'); }, "wrong hash"},
        {"no password", [](THTTPTunnelParams& p) { p.Password.clear(); }, "wrong hash"},
        {"other user", [](THTTPTunnelParams& p) { p.UserName = QStringLiteral("root"); }, "wrong hash"},
        {"other port", [](THTTPTunnelParams& p) { p.DatabasePort += 1; }, "database port"},
        {"ssh port", [](THTTPTunnelParams& p) { p.DatabasePort = 22; }, "database port"},
        {"other host", [](THTTPTunnelParams& p) { p.DatabaseHost = QStringLiteral("10.1.2.3"); }, "database host"},
        {"host name", [](THTTPTunnelParams& p) { p.DatabaseHost = QStringLiteral("example.com"); }, "database host"},
    };
    // The script of this test serves a "database" that is a listener of ours, so any
    // connection the script opened would show there (the test server's own counters are
    // shared with the tests that run beside this one).
    QTcpServer watch;
    // watched is env.db with the listener's port, so the second script, watchedPhp, takes the
    // listener as its database.
    ASSERT_TRUE(watch.listen(QHostAddress::LocalHost, 0));
    BlTest::DbParams watched = env.db;
    watched.port = watch.serverPort();
    BlTest::TunnelServer watchedPhp(watched);
    ASSERT_TRUE(watchedPhp.ok()) << watchedPhp.why().toStdString();
    for (const Case& k : cases) {
        THTTPTunnelParams p = env.params();
        p.URL = watchedPhp.url();
        // The relay names the same port that the watched script expects, so only the case's own
        // change makes the parameters differ.
        p.DatabasePort = watched.port;
        k.change(p);
        THTTPTunnelRelay relay(p);
        // Start must throw; reaching ADD_FAILURE means the bad parameters were accepted.
        try {
            relay.Start();
            ADD_FAILURE() << k.name << ": accepted";
        } catch (const EHTTPTunnelError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(k.reason))) << k.name << ": " << e.what();
        }
        EXPECT_FALSE(relay.Listening()) << k.name;
        // the session request itself is refused just the same, before anything is opened
        EXPECT_THROW(relay.Request(QStringLiteral("open"), QStringLiteral("ka=1")), EHTTPTunnelError) << k.name;
        // No session file means the script kept nothing for the refused requests.
        EXPECT_TRUE(watchedPhp.sessionFiles().isEmpty()) << k.name;
    }
    // After all cases, the listener waits 200 ms for any connection; none may have been opened.
    EXPECT_FALSE(watch.waitForNewConnection(200)) << "the script opened a connection to the database";
    // an unknown session is refused too, and with a bad session id nothing is looked up
    THTTPTunnelRelay relay(env.params());
    // A well-formed but unknown 32-hex-digit id and a path-like id must both be refused.
    EXPECT_THROW(relay.Request(QStringLiteral("send"), QStringLiteral("sid=0123456789abcdef0123456789abcdef"), "x"),
                 EHTTPTunnelError);
    EXPECT_THROW(relay.Request(QStringLiteral("send"), QStringLiteral("sid=../../etc/passwd"), "x"), EHTTPTunnelError);
}

TEST(HTTPTunnel, TheConfigurationsProxyCarriesTheRequests)
{
    REQUIRE_TUNNEL(env);
    THTTPTunnelParams p = env.params();
    p.Proxy.Enabled = true;
    p.Proxy.Host = QStringLiteral("127.0.0.1");
    p.Proxy.Port = BlTest::TunnelServer::FreePort();   // nothing listens there
    THTTPTunnelRelay relay(p);
    try {
        relay.Start();
        FAIL() << "reached the script past a proxy that does not exist";
    } catch (const EHTTPTunnelError& e) {
        // The relay's error must name the unreachable proxy.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("cannot be reached"))) << e.what();
    }
}

TEST(HTTPTunnel, TheControllerBuildsTunnelConnectionsFromAConfiguration)
{
    REQUIRE_TUNNEL(env);
    // A configuration item in the manager settings, switched to the tunnel type; IsHTTPTunnel must
    // follow from that type string alone.
    TConfigItem* config = ManagerSettings()->AddConfigItem(QStringLiteral("tunnel-test"));
    config->SetString(QStringLiteral("DatabaseConnectionType"), QStringLiteral("tunnel"));
    ASSERT_TRUE(config->IsHTTPTunnel());
    config->SetString(QStringLiteral("HTTP_Tunnel_URL"), env.php->url());
    config->SetString(QStringLiteral("DatabaseUrl"), env.db.host);
    config->SetInteger(QStringLiteral("DatabasePort"), env.db.port);
    config->SetString(QStringLiteral("DatabaseUserName"), env.db.user);
    config->SetString(QStringLiteral("DatabasePassword"), env.db.password);
    config->SetString(QStringLiteral("DatabaseName"), QStringLiteral("mysql"));
    std::unique_ptr<TMyConnection> c;
    ConnectionController().Reconnect(c, config);
    // The connection points at a local relay port, not at the database server's port.
    EXPECT_EQ(c->Server, QStringLiteral("127.0.0.1"));
    EXPECT_NE(c->Port, env.db.port);
    EXPECT_EQ(c->GetValue(QStringLiteral("SELECT DATABASE()")).toString(), QStringLiteral("mysql"));
    // the same configuration again: the same relay
    const int port = c->Port;
    ConnectionController().Reconnect(c, config);
    EXPECT_EQ(c->Port, port);
    // a script address that serves no tunnel fails with the reason
    config->SetString(QStringLiteral("HTTP_Tunnel_URL"), env.php->url().replace(QLatin1String("bl_tunnel"), QLatin1String("none")));
    EXPECT_THROW(ConnectionController().Reconnect(c, config), EHTTPTunnelError);
    // Releasing the connection and stopping every tunnel leaves no relay running for later tests
    // in this process.
    ConnectionController().ReleaseConnection(c);
    StopAllHTTPTunnels();
}

TEST(HTTPTunnel, AClientThatVanishesWithoutClosingEndsTheSessionAtTheNextKeepAlive)
{
    REQUIRE_TUNNEL(env);
    // a session opened by hand and dropped without the close request
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(env.php->port()));
    ASSERT_TRUE(s.waitForConnected(3000));
    THTTPTunnelRelay relay(env.params());
    // FieldLine gives the encoded body that the relay would send for the field ka=1, so this
    // hand-made open request matches one from a relay.
    const QByteArray body = relay.FieldLine(QStringLiteral("ka=1"));
    s.write("POST /bl_tunnel.php?a=open HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    // Reads until the reply holds the BLT1S marker or 5 s pass without new data.
    while (!reply.contains("BLT1S") && s.waitForReadyRead(5000))
        reply += s.readAll();
    ASSERT_TRUE(reply.contains("BLT1S")) << reply.toStdString();
    ASSERT_TRUE(waitFor([&] { return env.php->sessionFiles().size() == 1; }, 3000));
    // abort() drops the socket at once without a close request, so only the script's own
    // keep-alive check can end the session, which gets 5 s.
    s.abort();
    EXPECT_TRUE(waitFor([&] { return env.php->sessionFiles().isEmpty(); }, 5000));
}

TEST(HTTPTunnel, TheConnectionTestGoesThroughTheTunnel)
{
    REQUIRE_TUNNEL(env);
    // Kind 3 with an HTTP address set, against the test server and account.
    TTestInfo info;
    info.Host = env.db.host;
    info.Port = env.db.port;
    info.User = env.db.user;
    info.Password = env.db.password;
    info.Silent = true;
    info.TestKind = 3;
    info.HTTPOptions().Address = env.php->url();
    const QString shop = BlTest::CreateFreshDatabase(QStringLiteral("bltunnel"));
    TfmCheckConnect dialog;
    EXPECT_TRUE(dialog.ExecuteTest(info)) << CheckConnectLastError().toStdString();
    // The fresh database is created just before the test, so the list must contain it; mysql must
    // be absent from it.
    EXPECT_TRUE(info.DatabaseList().contains(shop));
    EXPECT_FALSE(info.DatabaseList().contains(QStringLiteral("mysql")));
    BlTest::DropDatabase(shop);

    // kind 0 with a test statement
    info.TestKind = 0;
    info.Database = QStringLiteral("mysql");
    info.RunTestStatement = true;
    info.TestStatement = QStringLiteral("SELECT COUNT(*) FROM user");
    TfmCheckConnect second;
    EXPECT_TRUE(second.ExecuteTest(info)) << CheckConnectLastError().toStdString();

    // a wrong password: the script refuses, and the reason is the test's error
    info.Password += QLatin1Char('x');
    TfmCheckConnect third;
    EXPECT_FALSE(third.ExecuteTest(info));
    // The script's refusal reason must come back as the connection test's error text.
    EXPECT_TRUE(CheckConnectLastError().contains(QLatin1String("wrong hash"))) << CheckConnectLastError().toStdString();
    StopAllHTTPTunnels();
}
