// An error on a connection made by the connection controller is written to the exception log,
// naming the data set that ran the statement; the error still reaches the caller.
#include "../StoreTestFixture.h"

#include "uAnsiCodePage.h"
#include "uDataAccessClasses.h"
#include "uHostObjects.h"
#include "uLog.h"

#include <QDate>
#include <QFile>

using ConnectionTest::StoreFixture;

namespace {

QString ProgramLogText()
{
    QFile f(CommonUtilsProgramDataDir() + QStringLiteral("Logs/") + LogFileNameForDay(".log", QDate::currentDate()));
    return f.open(QIODevice::ReadOnly) ? AnsiToUnicode(f.readAll()) : QString();
}

} // namespace

TEST_F(StoreFixture, ErrorsOfControllerConnectionsAreLoggedAndStillRaised)
{
    CreateHostObjects();
    std::unique_ptr<TMyConnection> c;
    ConnectionController().Reconnect(c, config_);
    ASSERT_TRUE(c->Connected());

    const auto query = WindowQuery("fmBackup", "qTables", "SELECT nope FROM t");
    TMyQuery& q = *query;
    q.Connection = c.get();
    EXPECT_THROW(dmCommonData().ExecQuery(&q), EMySqlError);
    EXPECT_THROW(c->ExecSQL("SELECT nope_either FROM t"), EMySqlError);
    // the same error on the store connection is not the controller's
    EXPECT_THROW(main_->ZConnection1()->ExecSQL("SELECT nope_on_store FROM t"), EMySqlError);

    const QString log = ProgramLogText();
    EXPECT_TRUE(log.contains("[TdmMainData.CRTemp_ZConnection1Error(): fmbackup.qtables.sql.text = SELECT nope FROM t]: Call stack:"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Unknown column 'nope_either'"));
    EXPECT_FALSE(log.contains("nope_on_store"));

    ConnectionController().ReleaseConnection(c);
    EXPECT_EQ(ConnectionController().Count(), 0);
}
