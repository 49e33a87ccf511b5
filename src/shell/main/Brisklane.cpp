// The program's entry: start-up steps in the order of the application shell. Steps whose
// parts are not built yet are named in one line and the program ends.
#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "CommonDMServices.h"
#include "uAppConstants.h"
#include "uChangeBatch.h"
#include "uCommonEmail.h"
#include "uCommonUtilsReport.h"
#include "uRunningProgramMarker.h"
#include "uCommonThread.h"
#include "uDBUtilsDataSet.h"
#include "uExceptionLog.h"
#include "uHTTPTunnel.h"
#include "uHostObjects.h"
#include "uLog.h"
#include "uMessageUtils.h"
#include "uSSHUtils.h"
#include "uConnectingSplash.h"
#include "uCustomManagerSettings.h"
#include "uLocalDatabaseServer.h"
#include "uSampleStore.h"
#include "uSharedConstants.h"
#include "uUtils.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const QString text = Constants()->GetFullProductName() + u' ' + GetFileVersionStr(QString(), true);
            std::printf("%s\n", text.toUtf8().constData());
            return 0;
        }
    }
    QApplication app(argc, argv);
    // the program's own folders (data, configuration) carry the product's name
    QCoreApplication::setApplicationName(Constants()->GetFullProductName());
    StartUpLogging(QCoreApplication::arguments());
    InstallSplashActivationHandler();
    // settings, then the host objects through which every routine logs
    TCustomManagerSettings* settings = ManagerSettings();
    CreateHostObjects();
    CheckVersionIniFile();
    InitializeEmailSupport();
    AcquireRunningProgramMarker();
    InitializeCommonDataStartupValues();
    // the statement monitor of the store connection: the detailed SQL log and, in bridge
    // mode, the capture of every write into the change batch
    TChangeBatch::Instance().InstallMonitor();
    // a configuration imported over an existing one is replaced only when the user agrees
    ConfigImportConfirmation() = [](const QString& question) { return NeedConfirmation(question); };
    ConfigImportWarning() = [](const QString& text) { ShowMessageWarning(text); };
    // the sample store on the local database server on first start
    TConfigItem* config = settings ? settings->CurrentConfig : nullptr;
    if (config && config->UsesEmbeddedServer() &&
        config->GetString(QStringLiteral("DatabaseName")).trimmed() == SampleStoreDatabaseName()) {
        QString error;
        const bool ok = EnsureSampleStore([](const QString& text) {
            ShowConnectionSplash(text);
            QCoreApplication::processEvents();
        }, &error);
        HideConnectionSplash();
        if (!ok)
            QTextStream(stderr) << error << "\n";
    }
    QTextStream(stdout) << GetStringConstant(QStringLiteral("cvMainWindowNotBuilt")) << "\n";

    // shut-down, in reverse order of start-up; captured writes not yet in the batch table
    // are written there before anything else stops
    try {
        if (TChangeBatch::Instance().HasPending())
            TChangeBatch::Instance().FlushBatchUpdateList();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("main()"));
    }
    TChangeBatch::Instance().RemoveMonitor();
    SetApplicationTerminating(true);
    const int leftBehind = SuspendRunningThreads();
    StopAllSSHClients();
    StopAllHTTPTunnels();
    StopLocalDatabaseServer();
    FinalizeDataSetBookmarks();
    FinalizeEmailSupport();
    ReleaseRunningProgramMarker();
    ShutDownLogging();
    ReleaseHostObjects();
    if (leftBehind > 0)
        _exit(0);   // threads that ignored their stop request must not hold the process
    return 0;
}
