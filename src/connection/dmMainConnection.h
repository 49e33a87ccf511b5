#pragma once
// The after-connect statements of a connection: the configuration's after-connect script with
// the session values the program relies on, and the session sql_mode of Magento 1.
#include <QString>
#include <QStringList>

class TMyConnection;
class TConfigItem;

class TMainConnectionData {
public:
    // The statements RunAfterConnectScript would run for Script, in their order: the script
    // trimmed, each stored line-break escape (the four characters \r\n) made ";" and a line
    // break, ";" appended; then, after the first line, each of the SET statements for
    // group_concat_max_len, wait_timeout, interactive_timeout and SQL_big_selects whose
    // variable the script does not name.
    static QStringList AfterConnectStatements(const QString& script);
    // Runs them on the connection; the first failing statement raises.
    void RunAfterConnectScript(TMyConnection* connection, const QString& script);
};

TMainConnectionData& MainConnectionData();

// The session sql_mode of Magento 1 (its database adapter sets it after every connect).
inline QString MagentoSessionSqlMode()
{
    return QString();
}

// Every statement a store connection runs after a connect or reconnect: the client character
// set rule, the session sql_mode of Magento 1, and the configuration's after-connect script
// (when it has one). Errors reach the caller.
void ApplyStoreSessionSettings(TMyConnection& connection, TConfigItem* config);
