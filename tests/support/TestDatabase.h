#pragma once
// Test access to the private MariaDB server of the test run and to the real Magento 1
// dumps beside the repository (../shared/fixtures). Tests that need a dump call
// BL_REQUIRE_FIXTURE first: without the folder they are skipped with the reason.
#include <QString>

#include <memory>
#include <optional>
#include <string>

class TConfigItem;
class TMyConnection;

namespace BlTest {

struct DbParams {
    QString host;
    int port = 0;
    QString socket;
    QString user;
    QString password;
};

// Reads BL_TEST_DB_* from the environment; where unset, from the state file that the
// TestMariaDB fixture wrote (BL_TEST_DB_ENV_FILE), and exports them.
void LoadDatabaseEnvironment();
// The server of the test run; empty when no server runs (the reason in *why).
std::optional<DbParams> TestServer(QString* why = nullptr);

// A connection as the test account of the server, not connected yet: over TCP to the server's
// host and port, or through its unix socket when bySocket. Throws std::runtime_error when no
// server runs.
std::unique_ptr<TMyConnection> TestServerConnection(const QString& database = QString(), bool bySocket = false);
// The same through a port on 127.0.0.1 that leads to the server (a tunnel, or the server's own).
std::unique_ptr<TMyConnection> TestServerConnectionAt(int localPort, const QString& database = QString());
// The two above, connected (EMySqlError when the server refuses).
std::unique_ptr<TMyConnection> ConnectTestServer(const QString& database = QString(), bool bySocket = false);
std::unique_ptr<TMyConnection> ConnectTestServerAt(int localPort, const QString& database = QString());

// Points a connection configuration at the test server (direct TCP, the test account) and
// the database. Throws std::runtime_error when no server runs.
void SetTestServerConfig(TConfigItem* config, const QString& database);

// Folder of the Magento dumps, or empty when it is absent.
QString FixturesDir();
QString FixturePath(const QString& fileName);

// Runs SQL through the server's root socket account; false and the error in *error on failure.
bool ExecRoot(const QString& sql, QString* error = nullptr, const QString& database = QString());
// A single value of the first row and column ("" when no row).
QString QueryValue(const QString& sql, const QString& database = QString());

// Creates an empty database with a unique name beginning with prefix.
QString CreateFreshDatabase(const QString& prefix = "bltest");
bool DropDatabase(const QString& name);
// Loads a gzip dump of the fixtures folder into the database in one client session.
bool LoadDump(const QString& database, const QString& dumpPath, QString* error = nullptr);

// A fresh database holding the dump, dropped when the object goes (for tests that write).
class FixtureDatabase {
public:
    explicit FixtureDatabase(const QString& fixtureFile, const QString& prefix = "blfx");
    ~FixtureDatabase();
    FixtureDatabase(const FixtureDatabase&) = delete;
    FixtureDatabase& operator=(const FixtureDatabase&) = delete;
    bool ok() const { return ok_; }
    const QString& name() const { return name_; }
    const QString& error() const { return error_; }
private:
    QString name_;
    QString error_;
    bool ok_ = false;
};

// The dump loaded once per server run and shared by every test process (read only!).
// Empty on failure, with the reason in *error.
QString SharedFixtureDatabase(const QString& fixtureFile, QString* error = nullptr);

} // namespace BlTest

#define BL_REQUIRE_TEST_SERVER()                                                       \
    do {                                                                               \
        QString why_;                                                                  \
        if (!::BlTest::TestServer(&why_))                                              \
            GTEST_SKIP() << "no test MariaDB server: " << why_.toStdString();          \
    } while (0)

#define BL_REQUIRE_FIXTURE(file)                                                       \
    do {                                                                               \
        BL_REQUIRE_TEST_SERVER();                                                      \
        if (::BlTest::FixturesDir().isEmpty())                                         \
            GTEST_SKIP() << "the Magento fixtures folder ../shared/fixtures is absent"; \
        if (!QFile::exists(::BlTest::FixturePath(file)))                               \
            GTEST_SKIP() << "fixture " << QString(file).toStdString() << " is absent";  \
    } while (0)
