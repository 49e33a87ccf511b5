// The program's stored routines, the after-connect statements, the quoted CREATE DATABASE of
// the connection controller and the internal database names.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "dmMainConnection.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uDataAccessClasses.h"
#include "uInternalDatabaseNamesList.h"
#include "uMyConnection.h"
#include "uStoredProcedure.h"

namespace {

// Connects to the given database on the test server; the connection is closed when the pointer is
// reset.
std::unique_ptr<TMyConnection> connectTo(const QString& database)
{
    return BlTest::ConnectTestServer(database);
}

} // namespace

TEST(StoredRoutines, InstalledFoundReinstalledAfterPrefixChangeAndStoreRoutinesSurvive)
{
    BL_REQUIRE_TEST_SERVER();
    const QString db = BlTest::CreateFreshDatabase("blproc");
    // a routine of the store whose name only looks like ours
    ASSERT_TRUE(BlTest::ExecRoot("CREATE FUNCTION blog_x() RETURNS INT DETERMINISTIC RETURN 7", nullptr, db));
    auto c = connectTo(db);

    TStoredProcList list;
    list.Initialize("1.2.3.4", "mg_");
    list.InstallProcedures(c.get());
    EXPECT_TRUE(list.Installed);
    EXPECT_EQ(c->GetValue("SELECT CONCAT(bl_manager_version(), '|', bl_table_prefix())").toString(), "1.2.3.4|mg_");
    // CheckProcedures returns false when the routines are present and current, and true once the
    // prefix changes.
    EXPECT_FALSE(list.CheckProcedures(false));   // found and up to date

    list.Initialize("1.2.3.4", "shop_");
    EXPECT_TRUE(list.CheckProcedures(false));
    list.InstallProcedures(c.get());
    EXPECT_TRUE(list.Installed);
    EXPECT_EQ(c->GetValue("SELECT bl_table_prefix()").toString(), "shop_");
    EXPECT_EQ(c->GetValue("SELECT blog_x()").toInt(), 7);

    // A second procedure with an existing name is refused; the try block below checks the exact
    // message.
    EXPECT_THROW(list.AddProcedure("bl_table_prefix", "x"), Exception);
    try {
        list.AddProcedure("bl_table_prefix", "x");
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Procedure \"bl_table_prefix\" exists");
    }
    // The connection is closed before its database is dropped.
    c.reset();
    BlTest::DropDatabase(db);
}

TEST(AfterConnect, MissingSetLinesComeAfterTheFirstLineInOrder)
{
    // Lines are split on the two-character "\r\n" sequences in the text; missing defaults go after
    // the first line and before the remaining lines, and a setting already given, such as
    // wait_timeout 600, is not added again.
    EXPECT_EQ(TMainConnectionData::AfterConnectStatements("SET wait_timeout = 600\\r\\nSET NAMES utf8"),
              QStringList({"SET wait_timeout = 600", "SET group_concat_max_len = 4096",
                           "SET interactive_timeout = 28800", "SET SQL_big_selects = 1", "SET NAMES utf8"}));
    // The trailing ';' is removed, and SQL_BIG_SELECTS given in another case still counts as
    // present, so only the other three defaults are added.
    EXPECT_EQ(TMainConnectionData::AfterConnectStatements("SET SQL_BIG_SELECTS=0;"),
              QStringList({"SET SQL_BIG_SELECTS=0", "SET group_concat_max_len = 4096", "SET wait_timeout = 28800",
                           "SET interactive_timeout = 28800"}));
}

TEST(ConnectionController, CreateDatabaseQuotesTheName)
{
    EXPECT_EQ(CreateDatabaseStatement("shop"), "CREATE DATABASE `shop`;");
    // The backtick inside the name is doubled, so the whole text stays part of the quoted database
    // name.
    EXPECT_EQ(CreateDatabaseStatement("a`; DROP DATABASE x; `"), "CREATE DATABASE `a``; DROP DATABASE x; ```;");
}

TEST(ConnectionController, ConnectOrCreateDatabaseMakesAMissingDatabaseWithAnOddName)
{
    BL_REQUIRE_TEST_SERVER();
    const QString name = "bl`odd db";
    // In the DROP statement, the name's backtick is written doubled inside the quotes.
    BlTest::ExecRoot("DROP DATABASE IF EXISTS `bl``odd db`");
    TConfigItem* config = ManagerSettings()->AddConfigItem("controller-test");
    BlTest::SetTestServerConfig(config, name);
    std::unique_ptr<TMyConnection> c;
    ConnectionController().ConnectOrCreateDatabase(c, config);
    ASSERT_TRUE(c && c->Connected());
    EXPECT_EQ(c->GetValue("SELECT DATABASE()").toString(), name);
    // The controller keeps the config that each connection was made from.
    EXPECT_EQ(ConnectionController().ConfigOf(c.get()), config);
    // the session settings of a store connection
    EXPECT_EQ(c->GetValue("SELECT @@sql_mode").toString(), "");
    // The connection is released before the database is dropped.
    ConnectionController().ReleaseConnection(c);
    EXPECT_TRUE(BlTest::ExecRoot("DROP DATABASE `bl``odd db`"));
}

TEST(InternalDatabaseNames, ProgramAndServerDatabasesAreInternal)
{
    // Matching ignores case and surrounding spaces, as " MYSQL " shows; "mysqlshop" is not
    // internal, so a name that only starts with a server database name does not match.
    const struct {
        const char* name;
        bool internal;
    } cases[] = {{"AutoImport_DB_5", true}, {" MYSQL ", true}, {"mysqlshop", false}, {"mag_service", true},
                 {"information_schema", true}, {"magento", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsInternalDatabaseName(c.name), c.internal) << c.name;
    // The ignored-exception list holds its class names in upper case.
    EXPECT_TRUE(IgnoredExceptionClasses().contains("TUSERACCESSDENIEDEXCEPTION"));
}
