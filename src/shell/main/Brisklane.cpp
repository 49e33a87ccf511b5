// The program's entry: start-up steps in the order of the application shell. Steps whose
// parts are not built yet are named in one line and the program ends.
#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>

#include "uAppConstants.h"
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
    // settings, then the sample store on the local database server on first start
    TCustomManagerSettings* settings = ManagerSettings();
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
    StopLocalDatabaseServer();
    return 0;
}
