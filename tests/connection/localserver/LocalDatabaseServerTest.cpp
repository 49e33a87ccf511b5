// The local database server in a temporary program data folder: first start initialises the
// folder, two connections are served, a server left behind by a killed program is reused,
// and Stop ends the process.
#include <gtest/gtest.h>

#include "uLocalDatabaseServer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <mysql.h>

#include <signal.h>

namespace {

MYSQL* connectTo(const TLocalDatabaseServer& s)
{
    MYSQL* m = mysql_init(nullptr);
    if (!mysql_real_connect(m, nullptr, s.UserName().toUtf8().constData(), nullptr, nullptr, 0,
                            s.SocketPath().toLocal8Bit().constData(), 0)) {
        ADD_FAILURE() << mysql_error(m);
        mysql_close(m);
        return nullptr;
    }
    return m;
}

QString value(MYSQL* m, const char* sql)
{
    if (mysql_query(m, sql) != 0)
        return "ERROR " + QString::fromUtf8(mysql_error(m));
    MYSQL_RES* r = mysql_store_result(m);
    QString out;
    if (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr; row && row[0])
        out = QString::fromUtf8(row[0]);
    if (r)
        mysql_free_result(r);
    return out;
}

} // namespace

TEST(LocalDatabaseServer, StartsServesTwoConnectionsAndStops)
{
    if (TLocalDatabaseServer::ServerBinary().isEmpty())
        GTEST_SKIP() << "mariadbd is not installed";
    QTemporaryDir data;
    TLocalDatabaseServer server(data.path());
    QString error;
    ASSERT_TRUE(server.EnsureStarted(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(server.DataDir() + "/mysql"));
    EXPECT_LT(server.SocketPath().toLocal8Bit().size(), 108);

    MYSQL* a = connectTo(server);
    MYSQL* b = connectTo(server);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(value(a, "CREATE DATABASE shop"), "");
    EXPECT_EQ(value(b, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='shop'"), "1");
    // no networking: the server listens on its socket only
    EXPECT_EQ(value(a, "SELECT @@skip_networking"), "1");
    EXPECT_EQ(value(a, "SELECT @@lower_case_table_names"), "0");
    mysql_close(a);
    mysql_close(b);

    const qint64 pid = server.ServerPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(server.Stop(&error)) << error.toStdString();
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
    EXPECT_FALSE(server.IsRunning());
}

TEST(LocalDatabaseServer, ServerOfAKilledProgramIsReusedOrRestarted)
{
    if (TLocalDatabaseServer::ServerBinary().isEmpty())
        GTEST_SKIP() << "mariadbd is not installed";
    QTemporaryDir data;
    qint64 firstPid = 0;
    {
        // the "program" that starts the server and then dies without stopping it
        TLocalDatabaseServer first(data.path());
        QString error;
        ASSERT_TRUE(first.EnsureStarted(&error)) << error.toStdString();
        firstPid = first.ServerPid();
    }
    TLocalDatabaseServer second(data.path());
    EXPECT_TRUE(second.IsRunning());
    QString error;
    ASSERT_TRUE(second.EnsureStarted(&error)) << error.toStdString();
    EXPECT_EQ(second.ServerPid(), firstPid);   // reused

    // a server that no longer answers (stopped process) is replaced by a new one
    ASSERT_EQ(::kill(static_cast<pid_t>(firstPid), SIGSTOP), 0);
    QFile::remove(second.SocketPath());   // the socket is gone with the hung server
    ASSERT_TRUE(second.EnsureStarted(&error)) << error.toStdString();
    EXPECT_NE(second.ServerPid(), firstPid);
    ::kill(static_cast<pid_t>(firstPid), SIGKILL);
    EXPECT_TRUE(second.Stop(&error)) << error.toStdString();
}
