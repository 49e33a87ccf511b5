#pragma once
// Small routines on a MySQL connection and on the connection-related settings: tables of a
// database, the next free id, the client character set after connect, the font character set
// of the user interface, the local server's parameters, the names of the change batch, the
// SQL monitor's connection test, text for the bridge, and compressed SQL scripts of the
// program's resources. (A sibling of the SQL text routines of uDBUtils.h.)
#include <QString>
#include <QStringList>

class TMyConnection;
class TCustomMyDataSet;

// The table names of the connection's database; false (List keeps what was added) on error.
bool ListTables(TMyConnection* connection, QStringList& list);
// Drops every table of the connection's database; a failing drop is logged and skipped.
void DeleteAllDatabaseTables(TMyConnection* connection);
// MAX(field) + 1 of the table (prefixed: "/*PREFIX*/" + table, expanded); 1 for an empty
// table. Errors reach the caller.
qint64 GetMaxFieldValue(TMyConnection* connection, const QString& table, const QString& field, bool prefixed);
// Gives the field the next free id (+ step - 1) when it is null or the query inserts.
bool SetDefaultIdValue(TCustomMyDataSet* query, const QString& fieldName, const QString& table, bool prefixed,
                       int step);
// Adopts the database's character set as the client character set (CharsetOptions 0).
void SetClientCodePage(TMyConnection* connection);
// The character-set name of Default, or of the setting ClientCharset when Default is blank;
// empty for "DEFAULT" or nothing.
QString GetClientCodePage(const QString& defaultName);
// The Windows character-set code of the setting FontCharset (1 when unknown).
int GetCharsetFromSettings();
// The local database server's parameters, one a line (CR LF). Paths are absolute, so the
// process's current folder is left alone.
void GetEmbeddedServerParams(QString& params);
void GetCurrentDatabaseName(QString& name);
void GetBatchUpdateFileName(QString& name);
void GetEmbeddedBatchUpdateFileName(const QString& host, const QString& database, const QString& kind,
                                    QString& name);
bool IsEmbeddedConnectionKind(const QString& kind);
// Whether a statement seen by the statement monitor belongs to the connection: sender is the
// statement's connection (or null when unknown).
bool CheckSenderForSQLMonitor(TMyConnection* sender, TMyConnection* connection);
// Text posted to the bridge, in the store's character set.
void NormalizeBridgePostStr(const QString& text, const QString& charset, QString& result);
// The zlib-compressed text resource (e.g. ":/sample/mag_sample.sql.z") as lines. Raises
// EFOpenError for a missing resource and EInOutError for damaged data.
void LoadResourceScript(QStringList& strings, const QString& resourceName);
// The same resource inflated into a file (streamed; for large scripts). Errors raise.
void InflateResourceToFile(const QString& resourceName, const QString& fileName);
