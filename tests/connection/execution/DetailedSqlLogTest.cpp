// The detailed SQL log: while the setting is on, every statement the store connection sends
// goes whole and unchanged to the SQL log, a refused one too; statements run with capture
// suspended and statements of other connections never do.
#include "../StoreTestFixture.h"

#include "CommonDM.h"
#include "TestDatabase.h"
#include "uAnsiCodePage.h"
#include "uChangeBatch.h"
#include "uConnectionState.h"
#include "uHostObjects.h"
#include "uLog.h"
#include "uMyConnection.h"

#include <QDate>
#include <QFile>

namespace {

// Each test starts with the day's .sql log removed and a change batch whose monitor watches the
// store connection, so the log holds only this test's statements.
class DetailedSqlLog : public ConnectionTest::StoreFixture {
protected:
    void SetUp() override
    {
        ConnectionTest::StoreFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        CreateHostObjects();   // the log folder is below the program data folder
        // The logs are closed before the file is removed, so the removal starts a fresh file.
        FreeLogs();
        QFile::remove(SqlLogPath());
        batch_ = std::make_unique<TChangeBatch>();
        TMyConnection* store = main_->ZConnection1();
        // The batch learns the store connection and that bridge mode is off through these
        // callbacks, set before InstallMonitor.
        batch_->StoreConnection = [store] { return store; };
        batch_->BridgeMode = [] { return false; };
        batch_->InstallMonitor();
    }
    void TearDown() override
    {
        batch_.reset();
        // The setting is switched off again so later tests do not write the detailed log.
        ManagerSettings()->SetBool(QStringLiteral("WriteDetailedSQLlog"), false);
        ConnectionTest::StoreFixture::TearDown();
    }
    static QString SqlLogPath()
    {
        return GetLogsFolder() + LogFileNameForDay(QStringLiteral(".sql"), QDate::currentDate());
    }
    static QString SqlLogText()
    {
        FreeLogs();   // written out and closed
        QFile f(SqlLogPath());
        // A missing file gives an empty string, so the contains checks fail instead of reading
        // garbage; the bytes are converted through the ANSI code page.
        return f.open(QIODevice::ReadOnly) ? AnsiToUnicode(f.readAll()) : QString();
    }
    std::unique_ptr<TChangeBatch> batch_;
};

} // namespace

TEST_F(DetailedSqlLog, StoreStatementsAreWrittenWholeWhileTheSettingIsOn)
{
    const QString off = QStringLiteral("UPDATE t SET name = 'while off' WHERE id = 1");
    const QString multiLine = QStringLiteral("UPDATE t\n  SET name = 'two\nlines' -- a comment\nWHERE id = 2");
    const QString refused = QStringLiteral("UPDATE no_such_table SET x = 'refused'");
    const QString suspended = QStringLiteral("UPDATE t SET name = 'suspended' WHERE id = 3");
    const QString otherConnection = QStringLiteral("SELECT 'on another connection'");

    // This statement runs while the setting is off, so it must be absent from the log.
    ManagerSettings()->SetBool(QStringLiteral("WriteDetailedSQLlog"), false);
    dmCommonData().ExecCustomSQL(off);
    ManagerSettings()->SetBool(QStringLiteral("WriteDetailedSQLlog"), true);
    ASSERT_TRUE(ManagerSettings()->GetBool(QStringLiteral("WriteDetailedSQLlog")));
    dmCommonData().ExecCustomSQL(multiLine);
    // The statement is refused by the server but must still appear in the log.
    EXPECT_THROW(dmCommonData().ExecCustomSQL(refused), EMySqlError);
    dmCommonData().ExecSQLUncaptured(suspended);
    {
        // The other connection is closed at the end of this block, before the log is read.
        const auto other = BlTest::TestServerConnection();
        other->ExecSQL(otherConnection);
    }

    const QString log = SqlLogText();
    EXPECT_TRUE(log.contains(multiLine)) << log.toStdString();
    EXPECT_TRUE(log.contains(refused));
    EXPECT_FALSE(log.contains(off));
    EXPECT_FALSE(log.contains(suspended));
    EXPECT_FALSE(log.contains(otherConnection));
    // A count of exactly 1 shows the multi-line statement is written once, not repeated by the
    // monitor.
    EXPECT_EQ(log.count(multiLine), 1);
}
