// The host objects: the log-line operation, silent mode, the notify registry, the store
// connection of the main data module, and operations whose targets are not there yet.
#include <QImage>
#include <QRegularExpression>

#include "LogSupport.h"
#include "TestDatabase.h"
#include "uConnectionState.h"
#include "uMainDataServices.h"
#include "uMyConnection.h"

using namespace LogTest;

namespace {

// Hands out its own address as the connection pointer, which the test only compares.
class FakeMainData : public IMainDataServices {
public:
    TMyConnection* ZConnection1() override { return reinterpret_cast<TMyConnection*>(this); }
    TMyConnection* Connection() override { return ZConnection1(); }
    bool ConnectionReady() override { return true; }
};

int notified = 0;
// Two separate functions, so registry entries can be told apart by address.
void HandlerA(QObject*) { ++notified; }
void HandlerB(QObject*) { ++notified; }

} // namespace

TEST_F(LogFixture, TheLogLineOperationWritesTheMessageAlone)
{
    // Created by the fixture's SetUp through CreateHostObjects.
    ICommonUtilsMethods* host = CommonUtilsMethods();
    ASSERT_NE(host, nullptr);
    // The ".sql" extension and level 3 do not redirect the line. It lands in ".log" as the message
    // alone, and no ".sql" file appears.
    EXPECT_TRUE(host->LogLine(QStringLiteral("plug-in line"), QStringLiteral("TPlugin.Run()"), QStringLiteral(".sql"), 3));
    EXPECT_EQ(Text(ReadLines(LogPath(QStringLiteral(".log"))).last()), QStringLiteral("plug-in line"));
    EXPECT_FALSE(QFileInfo::exists(LogPath(QStringLiteral(".sql"))));
    EXPECT_EQ(host->GetProgramDataDir(), CommonUtilsProgramDataDir());
    // The settings file is always named settings.ini, whatever folder holds it.
    EXPECT_TRUE(host->GetSettingsIniFileName().endsWith("/settings.ini"));
}

TEST_F(LogFixture, ALineThatCannotBeWrittenIsNotReportedAsWritten)
{
    // the log folder's place is taken by a file: neither folder nor log can be made
    QFile blocker(LogsDir().chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Every writer, direct or through the host object, reports false when its line is lost.
    EXPECT_FALSE(WriteLogLine(QStringLiteral("lost")));
    EXPECT_FALSE(CommonUtilsMethods()->LogLine(QStringLiteral("lost"), QString()));
    EXPECT_FALSE(WriteSQLLog(QStringLiteral("SELECT 1")));
    // Removed so later tests can create the log folder again.
    QFile::remove(blocker.fileName());
}

TEST(HostObjects, SilentModeIsACounterThatNeverGoesBelowZero)
{
    TCommonUtilsMethodsContainer host;
    EXPECT_FALSE(host.IsSilentMode());
    // Two enters and one leave still leave the host silent. The two following leaves stop at zero
    // rather than going below it, since a single enter afterwards makes it silent again.
    host.EnterSilentMode();
    host.EnterSilentMode();
    host.LeaveSilentMode();
    EXPECT_TRUE(host.IsSilentMode());
    host.LeaveSilentMode();
    host.LeaveSilentMode();
    EXPECT_FALSE(host.IsSilentMode());
    host.EnterSilentMode();
    EXPECT_TRUE(host.IsSilentMode());
}

TEST(HostObjects, UnregisteringRemovesTheFirstEntryOfThatHandler)
{
    TCommonUtilsMethodsContainer host;
    QObject a, b;
    host.RegisterNotifyHandler(HandlerA, &a);
    host.RegisterNotifyHandler(HandlerB, &b);
    host.RegisterNotifyHandler(HandlerA, &b);
    // The order is A with a, B with b, A with b. Unregistering A with nullptr drops the first A
    // entry, A with a, and keeps the later one.
    host.UnregisterNotifyHandler(HandlerA, nullptr);
    const auto list = host.NotifyHandlers();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].first, &HandlerB);
    EXPECT_EQ(list[1].first, &HandlerA);
    EXPECT_EQ(list[1].second, &b);
}

TEST(HostObjects, TheStoreConnectionComesFromTheMainDataModule)
{
    TDataRelatedMethodsContainer data;
    // The connection is fetched on each call from the installed main data services, and is nullptr
    // while none is installed.
    EXPECT_EQ(data.GetStoreConnection(), nullptr);
    FakeMainData main;
    SetMainDataServices(&main);
    EXPECT_EQ(data.GetStoreConnection(), main.ZConnection1());
    // Cleared before main leaves scope.
    SetMainDataServices(nullptr);
    EXPECT_EQ(data.GetStoreConnection(), nullptr);
}

TEST_F(LogFixture, OperationsWithoutTheirTargetFailCleanly)
{
    TCommonUtilsMethodsContainer host;
    // Each show request without its target returns false and logs a call stack whose heading names
    // the method as context.
    EXPECT_FALSE(host.ShowFtpSettingsTab());
    EXPECT_FALSE(host.ShowHTMLSettingsTab());
    EXPECT_TRUE(host.GetCurrentUserName().isEmpty());
    EXPECT_TRUE(host.GetSplashPicture().isNull());

    const QString log = ReadLines(LogPath(QStringLiteral(".log"))).join('\n');
    EXPECT_TRUE(log.contains("[TCommonUtilsMethodsContainer.ShowFtpSettingsTab()]: Call stack:"));
    EXPECT_TRUE(log.contains("[TCommonUtilsMethodsContainer.ShowHTMLSettingsTab()]: Call stack:"));
}

namespace {

// a host whose data-folder answer logs a line of its own while the log is opening
class ChattyHost : public TCommonUtilsMethodsContainer {
public:
    // Calls WriteLogLine from inside GetProgramDataDir, which the log asks for while opening, so
    // the log is re-entered on the same thread.
    QString GetProgramDataDir() override
    {
        WriteLogLine(QStringLiteral("looking for the data folder"));
        return TCommonUtilsMethodsContainer::GetProgramDataDir();
    }
};

} // namespace

TEST_F(LogFixture, AHostThatLogsWhileTheLogOpensDoesNotLockItUp)
{
    ChattyHost chatty;
    // Returns the host installed before; it is put back right after the write, while chatty still
    // exists.
    ICommonUtilsMethods* before = InstallCommonUtilsMethods(&chatty);
    const bool written = WriteLogLine(QStringLiteral("after the folder was found"));
    InstallCommonUtilsMethods(before);
    EXPECT_TRUE(written);
    // The outer call returned true, and its line is the last one in the file.
    EXPECT_EQ(Text(ReadLines(LogPath(QStringLiteral(".log"))).last()), QStringLiteral("after the folder was found"));
}

TEST(HostObjects, LanguageOperationsReachTheTranslationEngine)
{
    TCommonUtilsMethodsContainer host;
    // A valid language is current from the start.
    const int before = host.GetLanguageID();
    EXPECT_GT(before, 0);
    QStringList names{QStringLiteral("stale entry")};
    // The list is cleared before it is refilled, so the stale entry goes.
    host.RefreshLanguageList(&names);
    ASSERT_FALSE(names.isEmpty()); // the built-in language at least
    EXPECT_FALSE(names.contains(QStringLiteral("stale entry")));
    // a language without a translation file leaves the current one in place, raising nothing
    host.SetAppLanguageID(0x0419, QStringLiteral("Russian"));
    EXPECT_EQ(host.GetLanguageID(), before);
    // the name of the language now current is kept in the settings
    EXPECT_TRUE(host.SettingValueExists(QStringLiteral("CurrentAppLanguage")));
    // The stored name equals the first list entry, the language that is still current.
    EXPECT_EQ(host.GetSettingString(QStringLiteral("CurrentAppLanguage")), names.value(0));
    // The key uses backslash separators and ends in "SettingsList".
    EXPECT_TRUE(host.GetSettingsListRegistryKey().endsWith(QStringLiteral("\\SettingsList")));
}

TEST(HostObjects, ForwardersReachTheirTargets)
{
    // The test is skipped when no test server is reachable.
    BL_REQUIRE_TEST_SERVER();
    const auto store = BlTest::ConnectTestServer(QString(), true);
    TMyConnection& connection = *store;

    // exchange sets the state to connected and returns the old one, which is restored right after
    // the call.
    const quint8 state = StoreConnectionState.exchange(scsConnected);
    TDataRelatedMethodsContainer data;
    QVariant value;
    data.GetSingleValue(QStringLiteral("SELECT 6 * 7"), &connection, value);
    StoreConnectionState = state;
    EXPECT_EQ(value.toInt(), 42);

    TCommonUtilsMethodsContainer host;
    // The search starts above the port passed, so 3306 yields at least 3307.
    EXPECT_GE(host.GetFreeTunnelPort(3306, QStringLiteral("127.0.0.1")), 3307);
}
