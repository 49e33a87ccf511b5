#pragma once
// The connection controller: connections of the program's own to the database of a stored
// configuration (the backup of several configurations, the first data retrieval of a new
// bridge configuration). It builds a connection from a configuration - to the store's server,
// or to the local database server for the embedded and bridge kinds - remembers which
// configuration each connection was made from, and runs that configuration's after-connect
// statements after every connect and reconnect. An error of a statement on such a connection
// (and a failed connect) is written to the exception log, naming the data set when it ran
// through the common data module; the error itself goes on to the caller as usual.
#include <QHash>
#include <QString>

#include <memory>

#include <exception>

class TMyConnection;
class TConfigItem;
class TCustomMyDataSet;

class TConnectionController {
public:
    TConnectionController();
    ~TConnectionController();

    // Makes connection one of the right kind for config (a new object only when the kind
    // changes; its name is kept) and applies config to it.
    void CreateConnection(std::unique_ptr<TMyConnection>& connection, TConfigItem* config);
    // Copies config's values into the connection (noDatabase: without a database).
    void ApplySettings(TMyConnection* connection, TConfigItem* config, bool noDatabase);
    // Disconnects, makes the connection again and connects. Errors reach the caller.
    void Reconnect(std::unique_ptr<TMyConnection>& connection, TConfigItem* config);
    // Reconnect; when that fails, creates the database (its name quoted safely) and connects.
    void ConnectOrCreateDatabase(std::unique_ptr<TMyConnection>& connection, TConfigItem* config);
    // Frees a connection made here (and forgets it).
    void ReleaseConnection(std::unique_ptr<TMyConnection>& connection);

    // The configuration a connection was made from, or null.
    TConfigItem* ConfigOf(TMyConnection* connection) const;
    int Count() const { return int(list_.size()); }

private:
    struct TDBConfigItem {
        TConfigItem* config = nullptr;
        bool embedded = false;
    };
    void forget(TMyConnection* connection);
    QHash<TMyConnection*, TDBConfigItem> list_;
};

TConnectionController& ConnectionController();

// Writes an error of a controller-made connection to the exception log under
// "TdmMainData.CRTemp_ZConnection1Error(): ", followed for a data set by "owner.name", ".sql.text
// = " and its statement.
void LogConnectionError(const std::exception& e, const TCustomMyDataSet* dataSet, const QString& sql);

// "CREATE DATABASE `name`;" with every backquote of the name doubled.
QString CreateDatabaseStatement(const QString& name);
// True when the configuration's store lives on the local database server.
bool ConfigUsesLocalServer(const TConfigItem* config);
