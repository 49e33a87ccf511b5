// The environment of the bridge tests (see BridgeTestEnv.h).
#include "BridgeTestEnv.h"
#include "TestProcessGroup.h"

#include "uBridgeController.h"
#include "uChangeBatch.h"
#include "uConnectionState.h"
#include "uLocalDatabaseServer.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uPHPBridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace BlBridgeTest {

namespace BridgeTestEnv_detail {

// Parts of the environment kept out of TEnv: the fixture database on the test server, the two
// temporary folders, the local database server, the PHP server process and its port. A port of 0
// means none has been chosen yet.
struct TState {
    std::unique_ptr<BlTest::FixtureDatabase> store;
    std::unique_ptr<QTemporaryDir> dataDir;
    std::unique_ptr<QTemporaryDir> docRoot;
    std::unique_ptr<TLocalDatabaseServer> server;
    std::unique_ptr<QProcess> php;
    int port = 0;
};

// A function-local static, built on first use and shared by Env(), the TEnv methods and the
// cleanup environment.
TState& state()
{
    static TState s;
    return s;
}

// Gets a free loopback port by listening on port 0 and reading back the port the system assigned.
// It then closes the probe so php -S can bind that port.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// the script with our login, a temporary folder of the document root and the dump settings
bool writeScript(const QString& root, bool gzip, int fragmentSize, const QString& login, const QString& password,
                 QString* why)
{
    // the script of this source tree, found beside this file
    QFile src(QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../../resources/Service/bridge.php")));
    // When the script cannot be read, the reason goes to *why and nothing is written.
    if (!src.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("bridge.php is missing");
        return false;
    }
    // Works line by line. Only the first line mentioning $username, $password or $temporary_dir is
    // replaced whole, so later uses of these variables stay as they are. Every line that starts
    // with the $fragment_size or $use_gzip assignment is rewritten; for example, a fragmentSize of
    // 1000 gives "$fragment_size = 1000;".
    QStringList lines = QString::fromUtf8(src.readAll()).split(QLatin1Char('\n'));
    bool user = false, pass = false, temp = false;
    for (QString& l : lines) {
        if (!user && l.contains(QLatin1String("$username"))) {
            // Login and password go through PhpQuotedLiteral rather than between hand-written
            // quotes. TEnv's default password holds a single quote, a backslash, a dollar sign and
            // a double quote.
            l = QStringLiteral("$username = %1;").arg(PhpQuotedLiteral(login));
            user = true;
        } else if (!pass && l.contains(QLatin1String("$password"))) {
            l = QStringLiteral("$password = %1;").arg(PhpQuotedLiteral(password));
            pass = true;
        } else if (!temp && l.contains(QLatin1String("$temporary_dir"))) {
            // Replaces the script's own temporary folder setting with the relative path ./tmp.
            l = QStringLiteral("$temporary_dir = \"./tmp\";");
            temp = true;
        } else if (l.startsWith(QLatin1String("$fragment_size ="))) {
            l = QStringLiteral("$fragment_size = %1;").arg(fragmentSize);
        } else if (l.startsWith(QLatin1String("$use_gzip ="))) {
            l = QStringLiteral("$use_gzip = %1;").arg(gzip ? QStringLiteral("true") : QStringLiteral("false"));
        }
    }
    // The edited copy goes into the document root, where bridgeAddress's /bridge.php names it; the
    // source script is only read. Truncate makes each startBridge overwrite the previous copy.
    QFile out(root + QStringLiteral("/bridge.php"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = out.errorString();
        return false;
    }
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    return true;
}

// Gives the document root an app/etc/local.xml naming the test server as host:port, its user and
// password, and the given database, with an empty table prefix. Returns false only when the file
// cannot be opened.
bool writeLocalXml(const QString& root, const BlTest::DbParams& p, const QString& database)
{
    QDir().mkpath(root + QStringLiteral("/app/etc"));
    QFile f(root + QStringLiteral("/app/etc/local.xml"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // User, password and database go in one multi-arg call. It replaces %3 to %5 in a single pass,
    // so a % sequence inside the password is not substituted again.
    f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<config>\n  <global>\n    <resources>\n"
                           "      <db><table_prefix><![CDATA[]]></table_prefix></db>\n"
                           "      <default_setup>\n        <connection>\n"
                           "          <host><![CDATA[%1:%2]]></host>\n"
                           "          <username><![CDATA[%3]]></username>\n"
                           "          <password><![CDATA[%4]]></password>\n"
                           "          <dbname><![CDATA[%5]]></dbname>\n"
                           "          <active>1</active>\n"
                           "        </connection>\n      </default_setup>\n    </resources>\n  </global>\n</config>\n")
                .arg(p.host)
                .arg(p.port)
                .arg(p.user, p.password, database)
                .toUtf8());
    return true;
}

// Registered with GoogleTest, so shutdown runs when the global environments are torn down after
// all tests.
class TCleanup : public ::testing::Environment {
public:
    void TearDown() override { Env().shutdown(); }
};

// Registration happens during static initialization, before the tests run; GoogleTest takes
// ownership of the TCleanup object.
[[maybe_unused]] ::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new TCleanup);

} // namespace BridgeTestEnv_detail

// Stops the PHP process first, then drops both connections, then stops the local server, then
// destroys the fixture database. It runs both from TCleanup and from the post routine; a second
// call finds everything already reset. Setting ok to false makes BL_REQUIRE_BRIDGE_ENV fail
// afterwards.
void TEnv::shutdown()
{
    using namespace BridgeTestEnv_detail;
    TState& s = state();
    stopBridge();
    local.reset();
    store.reset();
    if (s.server)
        s.server->Stop();
    s.server.reset();
    s.store.reset();
    ok = false;
}

QString TEnv::bridgeAddress() const
{
    // Uses the port startBridge chose, which is 0 before the first start.
    return QStringLiteral("http://127.0.0.1:%1/bridge.php").arg(BridgeTestEnv_detail::state().port);
}

bool TEnv::startBridge(bool gzip, int fragmentSize)
{
    using namespace BridgeTestEnv_detail;
    TState& s = state();
    // Stops any running server first, so the restart serves the rewritten script on the same port.
    stopBridge();
    if (!writeScript(s.docRoot->path(), gzip, fragmentSize, login, password, &why))
        return false;
    // The port is chosen once and kept for every restart, so addresses built earlier stay valid.
    if (s.port == 0)
        s.port = freePort();
    s.php = std::make_unique<QProcess>();
    // The server's output is merged into stdout and sent to the null device, so it is never read
    // or kept.
    s.php->setProcessChannelMode(QProcess::MergedChannels);
    s.php->setStandardOutputFile(QProcess::nullDevice());
    // Puts php in its own process group, so stopBridge can end it with StopProcessGroup.
    BlTest::RunInOwnProcessGroup(*s.php);
    // PHP's -d variables_order=EGPCS makes it fill $_ENV, and -S runs the built-in web server on
    // the chosen port with -t as its document root.
    s.php->start(QStringLiteral("php"), {QStringLiteral("-d"), QStringLiteral("variables_order=EGPCS"), QStringLiteral("-S"),
                                         QStringLiteral("127.0.0.1:%1").arg(s.port), QStringLiteral("-t"), s.docRoot->path()});
    if (!s.php->waitForStarted(5000)) {
        why = QStringLiteral("php -S did not start");
        return false;
    }
    // Polls up to 100 times, each a 100 ms connect attempt plus a 50 ms sleep, so about 15 s at
    // most. Returns true as soon as the port accepts a connection.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(s.port));
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    why = QStringLiteral("php -S does not answer");
    return false;
}

void TEnv::stopBridge()
{
    BridgeTestEnv_detail::TState& s = BridgeTestEnv_detail::state();
    if (!s.php)
        return;
    BlTest::StopProcessGroup(*s.php);
    s.php.reset();
}

TBridgeController& TEnv::controller()
{
    // Reconfigures the shared controller each time it is asked for, so tests that changed these
    // fields get the bridge settings back. Callbacks and LastMessage are left to resetController.
    TBridgeController& c = BridgeController();
    c.Address = bridgeAddress();
    c.Login = login;
    c.Password = password;
    c.SilentGet = true;
    c.SilentPost = true;
    c.BatchConnection = local.get();
    c.FragmentRetryPauseMs = 50;
    // Every confirmation the controller asks for is answered yes without a window.
    c.Confirm = [](const QString&) { return true; };
    return c;
}

void TEnv::resetController()
{
    TBridgeController& c = controller();
    c.OnProgress = nullptr;
    c.AfterPartPosted = nullptr;
    c.LastMessage.clear();
}

bool TEnv::freshCopy()
{
    // Empties the change batch first, then fetches the store through the bridge into the local
    // copy. On failure, why gets the controller's last message.
    ChangeBatch().DeleteBatch(local.get());
    TBridgeController& c = controller();
    c.SetSilentGet(true);
    const bool ok = c.GetDataFromWeb(local.get());
    if (!ok)
        why = c.LastMessage;
    return ok;
}

QStringList TEnv::dumpedTables()
{
    QStringList wanted;
    for (const QString& t : BridgeTableList())
        wanted << t.mid(QStringLiteral("/*PREFIX*/").size());
    QStringList out;
    // Returns only tables that are both wanted and present in the store, in SHOW TABLES order.
    auto r = store->OpenSQL(QStringLiteral("SHOW TABLES"));
    while (r->Next())
        if (wanted.contains(r->Text(0)))
            out << r->Text(0);
    return out;
}

int TEnv::probeFragmentCount()
{
    // Sends the controller's generated request on a worker thread and blocks until it ends. It
    // then reads the Fragments count from the parsed reply.
    TBridgeTransfer transfer;
    TGetPostHttpThread t(&transfer, controller().GenerateURL());
    t.start();
    t.wait();
    return ParseBridgeSqlReply(t.Result).Fragments;
}

// Built only once. initialised is set before any step can fail, so a failed build is not retried:
// later calls return the same env with ok false and why set.
TEnv& Env()
{
    using namespace BridgeTestEnv_detail;
    static TEnv env;
    static bool initialised = false;
    if (initialised)
        return env;
    initialised = true;
    // the PHP and local servers stop while the application object still exists, whichever
    // tests or benchmarks ran
    qAddPostRoutine([] { Env().shutdown(); });
    TState& s = state();
    // Silent mode is reported on for the shared environment.
    SetSilentModeQuery([] { return true; });
    // Without a test server, TestServer sets why and ok stays false.
    const auto params = BlTest::TestServer(&env.why);
    if (!params)
        return env;
    s.store = std::make_unique<BlTest::FixtureDatabase>(QStringLiteral("magento1-populated.sql.gz"), QStringLiteral("blbridge"));
    if (!s.store->ok()) {
        env.why = s.store->error();
        return env;
    }
    try {
        // env.store is on the test server. The local copy below is on a private database server
        // whose data lives in a temporary folder.
        env.store = BlTest::ConnectTestServer(s.store->name());

        s.dataDir = std::make_unique<QTemporaryDir>();
        s.docRoot = std::make_unique<QTemporaryDir>();
        s.server = std::make_unique<TLocalDatabaseServer>(s.dataDir->path());
        if (!s.server->EnsureStarted(&env.why))
            return env;
        // An admin connection without a database creates bridgecopy, which the local copy then
        // opens.
        TMyConnection admin;
        admin.UnixSocket = s.server->SocketPath();
        admin.Username = s.server->UserName();
        admin.Connect();
        admin.ExecSQL(QStringLiteral("CREATE DATABASE IF NOT EXISTS bridgecopy"));
        env.local = std::make_unique<TMyConnection>();
        env.local->Name = QStringLiteral("ZConnection1");
        env.local->UnixSocket = s.server->SocketPath();
        env.local->Username = s.server->UserName();
        env.local->Database = QStringLiteral("bridgecopy");
        env.local->Connect();
    } catch (const std::exception& e) {
        env.why = QString::fromUtf8(e.what());
        return env;
    }
    // local.xml points the served script at the fixture database with the test server's
    // credentials.
    if (!writeLocalXml(s.docRoot->path(), *params, s.store->name())) {
        env.why = QStringLiteral("cannot write local.xml");
        return env;
    }
    // Marks the program as connected, then routes the change batch to the local copy and puts it
    // in bridge mode before installing its monitor. ok becomes true only after every step
    // succeeded.
    StoreConnectionState = scsConnected;
    TChangeBatch& batch = ChangeBatch();
    TMyConnection* local = env.local.get();
    batch.StoreConnection = [local] { return local; };
    batch.BridgeMode = [] { return true; };
    batch.InstallMonitor();
    env.ok = true;
    return env;
}

} // namespace BlBridgeTest
