/*
 * Reads the test server's parameters from BL_TEST_DB_* environment variables, optionally filled
 * from a state file first, and turns them into TMyConnection objects, configuration items and a
 * small libmysqlclient wrapper that runs administrative SQL over the server's Unix socket.
 * LoadDatabaseEnvironment must run before TestServer for file values to be seen. Databases get
 * names from the process id and a random number, FixtureDatabase loads a dump into one and drops
 * it in its destructor, and dumps are loaded through a bash pipeline of gzip, sed and the mariadb
 * client. SharedFixtureDatabase keeps one database per fixture file for all processes, coordinated
 * by a server lock and a bltest_meta.ready table.
 */
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>
#include <QCoreApplication>
#include <QRegularExpression>

#include <mysql.h>

#include "uCustomManagerSettings.h"
#include "uMyConnection.h"

#include <cstdlib>
#include <stdexcept>

namespace BlTest {

namespace {

QString envValue(const char* name)
{
    const char* v = std::getenv(name);
    // An unset variable gives a null QString and an empty one gives an empty string; callers test
    // both with isEmpty.
    return v ? QString::fromLocal8Bit(v) : QString();
}

// One client connection through the test account; closed by the guard.
struct Conn {
    // m is null after a failed connect, and each method checks it before use.
    MYSQL* m = nullptr;
    QString error;
    explicit Conn(const QString& database = QString())
    {
        // Without the environment, error takes the reason and m stays null.
        auto p = TestServer(&error);
        if (!p)
            return;
        m = mysql_init(nullptr);
        unsigned int timeout = 30;
        mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
        mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray user = p->user.toUtf8(), pass = p->password.toUtf8(),
                         sock = p->socket.toLocal8Bit(), db = database.toUtf8();
        // The host is nullptr and the port 0 with a socket path, so this connects over the Unix
        // socket and the host and port are not used. Multi-statements are enabled so exec can run
        // texts joined by ";" as in SharedFixtureDatabase.
        if (!mysql_real_connect(m, nullptr, user.constData(), pass.constData(),
                                database.isEmpty() ? nullptr : db.constData(), 0,
                                sock.constData(), CLIENT_MULTI_STATEMENTS)) {
            // The error is read before the handle is closed, and m is nulled so the destructor
            // does not close it a second time.
            error = QString::fromUtf8(mysql_error(m));
            mysql_close(m);
            m = nullptr;
        }
    }
    ~Conn()
    {
        if (m)
            mysql_close(m);
    }
    bool exec(const QString& sql)
    {
        if (!m)
            return false;
        const QByteArray q = sql.toUtf8();
        if (mysql_real_query(m, q.constData(), q.size()) != 0) {
            error = QString::fromUtf8(mysql_error(m));
            return false;
        }
        // drain every result of a multi-statement text
        do {
            if (MYSQL_RES* r = mysql_store_result(m))
                mysql_free_result(r);
        } while (mysql_next_result(m) == 0);
        // An error in a later statement of the text shows up only here, after the loop has
        // stopped.
        if (mysql_errno(m)) {
            error = QString::fromUtf8(mysql_error(m));
            return false;
        }
        return true;
    }
    QString value(const QString& sql)
    {
        if (!m)
            return QString();
        const QByteArray q = sql.toUtf8();
        if (mysql_real_query(m, q.constData(), q.size()) != 0) {
            error = QString::fromUtf8(mysql_error(m));
            return QString();
        }
        QString out;
        if (MYSQL_RES* r = mysql_store_result(m)) {
            // Only the first column of the first row is read; no rows and SQL NULL both give an
            // empty string.
            if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0])
                out = QString::fromUtf8(row[0]);
            mysql_free_result(r);
        }
        return out;
    }
};

QString quoteIdent(const QString& name)
{
    QString n = name;
    // Backquotes are doubled, so a`b becomes `a``b`.
    n.replace('`', "``");
    return '`' + n + '`';
}

} // namespace

void LoadDatabaseEnvironment()
{
    // A port already in the environment means it was set up there, and then the file is not read
    // at all.
    if (!envValue("BL_TEST_DB_PORT").isEmpty())
        return;
    QString file = envValue("BL_TEST_DB_ENV_FILE");
    if (file.isEmpty())
        file = QStringLiteral(BL_TEST_DB_STATE_FILE);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const int eq = line.indexOf('=');
        // Only lines that start with BL_TEST_DB_ and have a non-empty name before the first "="
        // are used; the value keeps any later "=", and existing variables are overwritten.
        if (eq > 0 && line.startsWith("BL_TEST_DB_"))
            setenv(line.left(eq).toLocal8Bit().constData(), line.mid(eq + 1).toLocal8Bit().constData(), 1);
    }
}

std::optional<DbParams> TestServer(QString* why)
{
    DbParams p;
    p.host = envValue("BL_TEST_DB_HOST");
    p.port = envValue("BL_TEST_DB_PORT").toInt();
    p.socket = envValue("BL_TEST_DB_SOCKET");
    p.user = envValue("BL_TEST_DB_USER");
    p.password = envValue("BL_TEST_DB_PASSWORD");
    // Only the port and the user are required; the host, socket and password may be empty.
    if (p.port <= 0 || p.user.isEmpty()) {
        if (why)
            *why = "BL_TEST_DB_* are not set (run the tests through ctest, which starts the server)";
        return std::nullopt;
    }
    return p;
}

namespace TestDatabase_detail {

DbParams RunningServer()
{
    QString why;
    const auto server = TestServer(&why);
    // The connection and configuration helpers throw instead of returning an empty result.
    if (!server)
        throw std::runtime_error("no test MariaDB server: " + why.toStdString());
    return *server;
}

} // namespace TestDatabase_detail

std::unique_ptr<TMyConnection> TestServerConnection(const QString& database, bool bySocket)
{
    const auto server = TestDatabase_detail::RunningServer();
    auto c = std::make_unique<TMyConnection>();
    c->Server = server.host;
    c->Port = server.port;
    // Without a socket the connection uses TCP to the host and port.
    if (bySocket)
        c->UnixSocket = server.socket;
    c->Username = server.user;
    c->Password = server.password;
    c->Database = database;
    return c;
}

std::unique_ptr<TMyConnection> TestServerConnectionAt(int localPort, const QString& database)
{
    auto c = TestServerConnection(database);
    // The credentials stay the same while host and port point at the local tunnel end.
    c->Server = QStringLiteral("127.0.0.1");
    c->Port = localPort;
    return c;
}

std::unique_ptr<TMyConnection> ConnectTestServer(const QString& database, bool bySocket)
{
    auto c = TestServerConnection(database, bySocket);
    c->Connect();
    return c;
}

std::unique_ptr<TMyConnection> ConnectTestServerAt(int localPort, const QString& database)
{
    auto c = TestServerConnectionAt(localPort, database);
    c->Connect();
    return c;
}

void SetTestServerConfig(TConfigItem* config, const QString& database)
{
    const auto server = TestDatabase_detail::RunningServer();
    config->SetBool("UseEmbeddedServer", false);
    config->SetString("DatabaseUrl", server.host);
    config->SetInteger("DatabasePort", server.port);
    config->SetString("DatabaseUserName", server.user);
    config->SetString("DatabasePassword", server.password);
    config->SetString("DatabaseName", database);
}

QString FixturesDir()
{
    QString dir = envValue("BL_FIXTURES_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(BL_SOURCE_DIR) + "/../shared/fixtures";
    QFileInfo fi(dir);
    // The result is the canonical path, or an empty string when the directory is missing.
    return fi.isDir() ? fi.canonicalFilePath() : QString();
}

QString FixturePath(const QString& fileName)
{
    const QString dir = FixturesDir();
    // With no fixture directory the path is empty, so LoadDump fails with "no such dump: ".
    return dir.isEmpty() ? QString() : dir + '/' + fileName;
}

bool ExecRoot(const QString& sql, QString* error, const QString& database)
{
    Conn c(database);
    const bool ok = c.m && c.exec(sql);
    if (!ok && error)
        *error = c.error;
    return ok;
}

QString QueryValue(const QString& sql, const QString& database)
{
    Conn c(database);
    return c.value(sql);
}

QString CreateFreshDatabase(const QString& prefix)
{
    // The name looks like "t_4242_123456789"; the pid and random part keep parallel processes from
    // picking the same name.
    const QString name = QString("%1_%2_%3")
                             .arg(prefix)
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate() % 1000000000u);
    return ExecRoot("CREATE DATABASE " + quoteIdent(name)) ? name : QString();
}

bool DropDatabase(const QString& name)
{
    // An empty name is refused, and IF EXISTS makes a repeated drop still succeed.
    return !name.isEmpty() && ExecRoot("DROP DATABASE IF EXISTS " + quoteIdent(name));
}

bool LoadDump(const QString& database, const QString& dumpPath, QString* error)
{
    auto p = TestServer(error);
    if (!p)
        return false;
    if (!QFile::exists(dumpPath)) {
        if (error)
            *error = "no such dump: " + dumpPath;
        return false;
    }
    // One client session for the whole dump (it sets its own session options). The first
    // line of a current mariadb-dump is a sandbox marker that older clients reject.
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MYSQL_PWD", p->password);   // never on a command line
    sh.setProcessEnvironment(env);
    // The arguments arrive as $1 to $4, with "load-dump" as $0, so paths holding spaces or quotes
    // are not re-parsed by the shell. pipefail makes a gzip failure fail the whole pipeline, and
    // --no-defaults keeps option files out.
    sh.start("bash", {"-c",
                      "set -o pipefail; gzip -dc -- \"$1\" | sed '1{/^\\/\\*M!999999/d}' | "
                      "mariadb --no-defaults --socket=\"$2\" --user=\"$3\" --max-allowed-packet=256M -- \"$4\"",
                      "load-dump", dumpPath, p->socket, p->user, database});
    // 600000 ms is ten minutes; a timeout, a crash and a non-zero exit all report the client's
    // stderr.
    if (!sh.waitForFinished(600000) || sh.exitStatus() != QProcess::NormalExit || sh.exitCode() != 0) {
        if (error)
            *error = "loading " + dumpPath + " failed: " + QString::fromLocal8Bit(sh.readAllStandardError());
        return false;
    }
    return true;
}

FixtureDatabase::FixtureDatabase(const QString& fixtureFile, const QString& prefix)
{
    name_ = CreateFreshDatabase(prefix);
    if (name_.isEmpty()) {
        error_ = "cannot create a database";
        return;
    }
    // ok_ is set only when the dump actually loaded.
    ok_ = LoadDump(name_, FixturePath(fixtureFile), &error_);
}

FixtureDatabase::~FixtureDatabase()
{
    // This also runs when creation failed, in which case the empty name makes DropDatabase return
    // false.
    DropDatabase(name_);
}

QString SharedFixtureDatabase(const QString& fixtureFile, QString* error)
{
    QString base = QFileInfo(fixtureFile).fileName();
    // The name is cut at the first dot and non-alphanumerics become "_", so "my-shop.sql.gz" gives
    // "blshared_my_shop".
    base = base.left(base.indexOf('.'));
    base.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    const QString name = "blshared_" + base;

    Conn c;
    if (!c.m) {
        if (error)
            *error = c.error;
        return QString();
    }
    // GET_LOCK serialises the processes that want the same shared dump at once
    if (c.value(QString("SELECT GET_LOCK('%1', 900)").arg(name)) != "1") {
        if (error)
            *error = "cannot lock " + name;
        return QString();
    }
    c.exec("CREATE DATABASE IF NOT EXISTS bltest_meta; "
           "CREATE TABLE IF NOT EXISTS bltest_meta.ready (name VARCHAR(64) PRIMARY KEY)");
    QString result;
    // A ready row means an earlier process finished loading this dump, so the database is reused.
    if (c.value(QString("SELECT name FROM bltest_meta.ready WHERE name='%1'").arg(name)) == name) {
        result = name;
    } else {
        QString err;
        // A database without a ready row is dropped and recreated, which replaces one whose load
        // never finished.
        if (ExecRoot("DROP DATABASE IF EXISTS " + quoteIdent(name) + "; CREATE DATABASE " + quoteIdent(name), &err)
            && LoadDump(name, FixturePath(fixtureFile), &err)) {
            // The ready row is written only after the dump has loaded.
            c.exec(QString("INSERT INTO bltest_meta.ready VALUES ('%1')").arg(name));
            result = name;
        } else if (error) {
            *error = err;
        }
    }
    // The lock is released on both the success and the failure path once it was taken.
    c.value(QString("SELECT RELEASE_LOCK('%1')").arg(name));
    return result;
}

} // namespace BlTest
