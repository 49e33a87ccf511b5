// Connections made from store configurations.
#include "uDataAccessClasses.h"

#include "dmMainConnection.h"
#include "uHTTPTunnel.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uLocalDatabaseServer.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"

#include "CommonDM.h"
#include "uExceptionLog.h"

#include <QSet>

#include <mutex>

// ELocalServerError derives from EDatabaseError, so code that catches database errors also catches
// a failed start of the local server.
BL_DECLARE_EXCEPTION(ELocalServerError, EDatabaseError)

namespace uDataAccessClasses_detail {

// The connections made by the controller, watched for errors by a statement hook that is in
// place only while there is one (statements run on any thread).
struct ErrorWatch {
    // Guards connections and hookId, because statement events arrive on any thread.
    std::mutex lock;
    QSet<TMyConnection*> connections;
    // 0 means no hook is installed; any other value is the id returned by AddStatementHook.
    int hookId = 0;
};

// A function-local static that is built on first use and shared by every controller.
ErrorWatch& Watch()
{
    static ErrorWatch w;
    return w;
}

bool Watched(TMyConnection* connection)
{
    ErrorWatch& w = Watch();
    std::lock_guard<std::mutex> g(w.lock);
    return w.connections.contains(connection);
}

// Logs only an After event with a non-zero error code on a watched connection. The data set is
// named only when the common data module's running data set is the event's sender. The statement
// text falls back to empty when ev.sql is null.
void StatementDone(const TStatementEvent& ev)
{
    if (ev.phase != TStatementEvent::Phase::After || ev.errorCode == 0 || !Watched(ev.connection))
        return;
    // the data set is known when it runs through the common data module
    const TCustomMyDataSet* dataSet = TdmCommonData::RunningDataSet();
    LogConnectionError(EMySqlError(ev.errorText, ev.errorCode),
                       dataSet && dataSet == ev.sender ? dataSet : nullptr, ev.sql ? *ev.sql : QString());
}

// The first watched connection installs the single statement hook; later connections only join the
// set.
void StartWatching(TMyConnection* connection)
{
    ErrorWatch& w = Watch();
    std::lock_guard<std::mutex> g(w.lock);
    w.connections.insert(connection);
    if (!w.hookId)
        w.hookId = TMyConnection::AddStatementHook(StatementDone);
}

// The hook is removed when the last connection leaves, so it exists exactly while the set is
// non-empty.
void StopWatching(TMyConnection* connection)
{
    ErrorWatch& w = Watch();
    std::lock_guard<std::mutex> g(w.lock);
    w.connections.remove(connection);
    if (w.connections.isEmpty() && w.hookId) {
        TMyConnection::RemoveStatementHook(w.hookId);
        w.hookId = 0;
    }
}

} // namespace uDataAccessClasses_detail

// The context is built under its own try, so a failure while describing the data set is logged
// separately and the original error is still logged. A non-empty sql takes the place of the data
// set's own SQL.
void LogConnectionError(const std::exception& e, const TCustomMyDataSet* dataSet, const QString& sql)
{
    QString context;
    try {
        context = QStringLiteral("TdmMainData.CRTemp_ZConnection1Error(): ");
        if (dataSet)
            context += DataSetKey(dataSet) + QStringLiteral(".sql.text = ") + (sql.isEmpty() ? dataSet->SQL : sql);
    } catch (const std::exception& inner) {
        LogException(inner, QStringLiteral("TConnectionController.CRTemp_MainConnectionError() "));
    }
    LogException(e, context);
}

TConnectionController::TConnectionController() = default;

// Every connection still listed is removed from session setup and from the error watch. The
// connection objects stay with the callers' unique_ptrs.
TConnectionController::~TConnectionController()
{
    for (auto it = list_.cbegin(); it != list_.cend(); ++it) {
        ForgetSessionSetup(it.key());
        uDataAccessClasses_detail::StopWatching(it.key());
    }
}

bool ConfigUsesLocalServer(const TConfigItem* config)
{
    return config && (config->IsBridge() || config->UsesEmbeddedServer());
}

QString CreateDatabaseStatement(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'`', QStringLiteral("``"));
    return QStringLiteral("CREATE DATABASE `%1`;").arg(quoted);
}

// Only a listed connection is unregistered, so a second call, or a call for a connection made
// elsewhere, does nothing.
void TConnectionController::forget(TMyConnection* connection)
{
    if (list_.remove(connection)) {
        ForgetSessionSetup(connection);
        uDataAccessClasses_detail::StopWatching(connection);
    }
}

// An existing connection that is not listed counts as non-embedded. For example, a listed store
// connection given a bridge config changes kind: the old object is forgotten and destroyed, and a
// new one takes its name.
void TConnectionController::CreateConnection(std::unique_ptr<TMyConnection>& connection, TConfigItem* config)
{
    const QString name = connection ? connection->Name : QString();
    const bool embedded = ConfigUsesLocalServer(config);
    const bool known = connection && list_.contains(connection.get());
    const bool sameKind = connection && (known ? list_.value(connection.get()).embedded == embedded : !embedded);
    if (!sameKind) {
        if (connection) {
            forget(connection.get());
            connection.reset();
        }
        connection = std::make_unique<TMyConnection>();
        connection->Options.UseUnicode = true;
        // OptimizedBigInt and DisconnectedMode are on only for a remote store; a local-server
        // connection has both off.
        connection->Options.OptimizedBigInt = !embedded;
        connection->Pooling = false;
        connection->Options.KeepDesignConnected = false;
        connection->Options.DisconnectedMode = !embedded;
        if (!name.trimmed().isEmpty())
            connection->Name = name;
    }
    // A new object, or an existing one not yet listed, is registered with its config entry, the
    // session-setup callback and the error watch. A known object only has its config replaced.
    if (!sameKind || !known) {
        list_.insert(connection.get(), TDBConfigItem{config, embedded});
        TMyConnection* c = connection.get();
        // The callback looks the config up through ConfigOf on every connect instead of capturing
        // config, so a later CreateConnection with another config is picked up.
        SetSessionSetup(c, [this, c](TMyConnection& conn) { ApplyStoreSessionSettings(conn, ConfigOf(c)); });
        uDataAccessClasses_detail::StartWatching(c);
    } else {
        list_[connection.get()].config = config;
    }
    ApplySettings(connection.get(), config, false);
}

// A null connection or config leaves the connection as it is.
void TConnectionController::ApplySettings(TMyConnection* connection, TConfigItem* config, bool noDatabase)
{
    if (!connection || !config)
        return;
    QString db;
    if (!noDatabase)
        db = (config->IsBridge() ? config->GetString(QStringLiteral("BridgeDatabaseName"))
                                 : config->GetString(QStringLiteral("DatabaseName")))
                 .trimmed();
    connection->Database = db;
    if (ConfigUsesLocalServer(config)) {
        TLocalDatabaseServer& server = TLocalDatabaseServer::Instance();
        QString error;
        // The local server must be running before its socket path is used. A start failure raises
        // ELocalServerError with the server's message.
        if (!server.EnsureStarted(&error))
            throw ELocalServerError(error);
        // Server and port are cleared so the connection goes through the socket only, with the
        // server's own user and no password.
        connection->Server.clear();
        connection->Port = 0;
        connection->UnixSocket = server.SocketPath();
        connection->Username = server.UserName();
        connection->Password.clear();
        connection->Compress = false;
    } else {
        // The socket is cleared so a connection that was local before now uses the host and port.
        connection->UnixSocket.clear();
        connection->Server = config->GetString(QStringLiteral("DatabaseUrl")).trimmed();
        connection->Username = config->GetString(QStringLiteral("DatabaseUserName"));
        connection->Password = config->GetString(QStringLiteral("DatabasePassword"));
        connection->Port = config->GetInteger(QStringLiteral("DatabasePort"));
        connection->Compress = config->GetBool(QStringLiteral("DatabaseCompressed"));
        // the tunnel kind reaches the server through our relay on a loopback port
        if (config->IsHTTPTunnel())
            ApplyHTTPTunnel(*connection, HTTPTunnelParamsFromConfig(config));
    }
}

// CreateConnection may replace the object, so the old one is disconnected first.
void TConnectionController::Reconnect(std::unique_ptr<TMyConnection>& connection, TConfigItem* config)
{
    if (connection && connection->Connected())
        connection->Disconnect();
    CreateConnection(connection, config);
    try {
        ConnectWithSession(*connection);
    } catch (const std::exception& e) {
        LogConnectionError(e, nullptr, QString());   // a failed connect is a connection error too
        throw;
    }
}

// Any failure of Reconnect leads to the create attempt, not only a missing database, and errors of
// that attempt reach the caller. It connects without a database, runs CREATE DATABASE with the
// saved name, disconnects, restores the name and connects again.
void TConnectionController::ConnectOrCreateDatabase(std::unique_ptr<TMyConnection>& connection, TConfigItem* config)
{
    try {
        Reconnect(connection, config);
        return;
    } catch (const std::exception&) {
        // taken for a missing database: created once below
    }
    // Reconnect may have thrown before a connection object existed.
    if (!connection)
        CreateConnection(connection, config);
    const QString name = connection->Database;
    connection->Database.clear();
    connection->Disconnect();
    connection->Connect();   // without a database there is no session to set up
    connection->ExecSQL(CreateDatabaseStatement(name));
    connection->Disconnect();
    connection->Database = name;
    ConnectWithSession(*connection);
}

void TConnectionController::ReleaseConnection(std::unique_ptr<TMyConnection>& connection)
{
    if (!connection)
        return;
    forget(connection.get());
    connection.reset();
}

// An unknown connection gives a default TDBConfigItem, whose config is null.
TConfigItem* TConnectionController::ConfigOf(TMyConnection* connection) const
{
    return list_.value(connection).config;
}

// One controller for the whole process, made on the first call.
TConnectionController& ConnectionController()
{
    static TConnectionController controller;
    return controller;
}
