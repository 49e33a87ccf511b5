// A first start creates the sample store on the local database server of a fresh program
// data folder; a second start finds it.
#include <gtest/gtest.h>

#include "uLocalDatabaseServer.h"
#include "uMyConnection.h"
#include "uSampleStore.h"

TEST(SampleStore, FirstStartCreatesMagSampleWith306Products)
{
    if (TLocalDatabaseServer::ServerBinary().isEmpty())
        GTEST_SKIP() << "mariadbd is not installed";
    QStringList progress;
    QString error;
    ASSERT_TRUE(EnsureSampleStore([&](const QString& t) { progress << t; }, &error)) << error.toStdString();
    EXPECT_FALSE(progress.isEmpty());

    TLocalDatabaseServer& server = TLocalDatabaseServer::Instance();
    TMyConnection c;
    c.UnixSocket = server.SocketPath();
    c.Username = server.UserName();
    c.Database = "mag_sample";
    c.Connect();
    EXPECT_EQ(c.GetValue("SELECT COUNT(*) FROM catalog_product_entity").toInt(), 306);
    EXPECT_EQ(c.GetValue("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'mag\\_sample\\_%'")
                  .toInt(),
              0);
    c.Disconnect();

    progress.clear();
    EXPECT_TRUE(EnsureSampleStore([&](const QString& t) { progress << t; }, &error));
    EXPECT_TRUE(progress.isEmpty());   // found, nothing restored
    StopLocalDatabaseServer();
}
