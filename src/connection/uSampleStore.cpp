// Creation of the sample store on the local database server.
#include "uSampleStore.h"

#include "uBackupRestorer.h"
#include "uDBUtilsConnection.h"
#include "uDataAccessClasses.h"
#include "uExceptionLog.h"
#include "uLocalDatabaseServer.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"

#include <QTemporaryDir>

namespace uSampleStore_detail {

// Backticks inside the name are doubled, so any name becomes one quoted identifier: a`b becomes
// `a``b`.
QString Quote(const QString& name)
{
    QString q = name;
    q.replace(u'`', QStringLiteral("``"));
    return u'`' + q + u'`';
}

bool DatabaseExists(TMyConnection& c, const QString& name)
{
    // Single quotes are doubled for the string literal. The store counts as present when
    // information_schema lists a schema with exactly this name.
    QString n = name;
    n.replace(u'\'', QStringLiteral("''"));
    return c.GetValue(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'").arg(n))
               .toInt() > 0;
}

void ConnectLocal(TMyConnection& c, const QString& database)
{
    // Starts the local server when needed; its error text becomes the exception message.
    TLocalDatabaseServer& server = TLocalDatabaseServer::Instance();
    QString error;
    if (!server.EnsureStarted(&error))
        throw EDatabaseError(error);
    // Host and port are cleared, so the connection uses the server's socket, as its user, with an
    // empty password. An empty database connects without a default database.
    c.Server.clear();
    c.Port = 0;
    c.UnixSocket = server.SocketPath();
    c.Username = server.UserName();
    c.Password.clear();
    c.Database = database;
    c.Connect();
}

} // namespace uSampleStore_detail

// the resource lives in a static library: it is registered on first use
void InitSampleStoreResource()
{
    // The lambda runs once per process, even when first calls happen concurrently.
    static const bool done = [] {
        Q_INIT_RESOURCE(SampleStore);
        return true;
    }();
    (void)done;
}

QString SampleStoreDatabaseName()
{
    return QStringLiteral("mag_sample");
}

QString SampleStoreResourceName()
{
    InitSampleStoreResource();
    return QStringLiteral(":/sample/mag_sample.sql.z");
}

bool EnsureSampleStore(const std::function<void(const QString&)>& progress, QString* error)
{
    using namespace uSampleStore_detail;
    const QString target = SampleStoreDatabaseName();
    const QString work = target + QStringLiteral("_restoring");
    try {
        TMyConnection admin;
        ConnectLocal(admin, QString());
        // An existing store is used as it is, and no progress is reported.
        if (DatabaseExists(admin, target))
            return true;
        if (progress)
            progress(GetStringConstant(QStringLiteral("cvCreatingSampleStore")).arg(0));
        // A working database left by an interrupted run is dropped first, so each run restores
        // into an empty one.
        admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + Quote(work));
        admin.ExecSQL(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8").arg(Quote(work)));

        QTemporaryDir tmp;
        if (!tmp.isValid())
            throw EInOutError(QStringLiteral("No temporary folder"));
        const QString script = tmp.filePath(QStringLiteral("mag_sample.sql"));
        InflateResourceToFile(SampleStoreResourceName(), script);

        TMyConnection conn;
        ConnectLocal(conn, work);
        TBackupRestorer restorer(&conn);
        restorer.Settings().ClearDatabase = false;
        restorer.Settings().ScriptEncoding = 4;
        int lastPercent = -1;
        // Reports only when the whole percent changes. With a total of 2000, done values of 10 and
        // 15 both give 0 and report once; a total of 0 reports 0.
        restorer.OnProgress = [&](qint64 done, qint64 total) {
            const int percent = total > 0 ? int(done * 100 / total) : 0;
            if (progress && percent != lastPercent) {
                lastPercent = percent;
                progress(GetStringConstant(QStringLiteral("cvCreatingSampleStore")).arg(percent));
            }
            return true;
        };
        if (!restorer.RestoreScriptFromFile(script) || !restorer.Succeeded()) {
            // The first two restore errors form the message, and the working database is dropped
            // before throwing.
            const QString why = restorer.ErrorList().mid(0, 2).join(u'\n');
            admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + Quote(work));
            throw EDatabaseError(why);
        }
        // move every table over in one statement: the sample store appears complete or not at all
        QStringList renames;
        std::unique_ptr<TMyResult> tables = conn.OpenSQL(QStringLiteral("SHOW FULL TABLES"));
        while (tables->Next()) {
            // Only base tables are moved. A view stops the creation and leaves the working
            // database behind, and the next run drops it.
            if (tables->Text(1) != QLatin1String("BASE TABLE"))
                throw EDatabaseError(QStringLiteral("The sample store holds a view: %1").arg(tables->Text(0)));
            renames << QStringLiteral("%1.%2 TO %3.%2").arg(Quote(work), Quote(tables->Text(0)), Quote(target));
        }
        // The restore connection is closed before its tables are moved away.
        conn.Disconnect();
        admin.ExecSQL(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8").arg(Quote(target)));
        try {
            if (!renames.isEmpty())
                admin.ExecSQL(QStringLiteral("RENAME TABLE ") + renames.join(QStringLiteral(", ")));
        } catch (...) {
            // A failed rename drops the new store, so the next start does not find a partial store
            // and take it as complete.
            admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + Quote(target));
            throw;
        }
        admin.ExecSQL(QStringLiteral("DROP DATABASE IF EXISTS ") + Quote(work));
        return true;
    } catch (const std::exception& e) {
        // Every failure ends here: it is logged, its message goes to *error when given, and false
        // is returned.
        LogException(e, QStringLiteral("EnsureSampleStore()"));
        if (error)
            *error = ExceptionMessage(e);
        return false;
    }
}
