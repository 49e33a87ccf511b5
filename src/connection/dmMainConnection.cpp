// After-connect statements of store connections.
#include "dmMainConnection.h"

#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uDBUtilsConnection.h"
#include "uMyConnection.h"

// Splits a configuration's after-connect script into single statements and adds the four session
// settings the script does not mention. Example: the text SET x=1, then the literal characters
// \r\n, then SET y=2 becomes "SET x=1;" and "SET y=2;" on two lines, and the missing SET lines go
// in after the first line.
QStringList TMainConnectionData::AfterConnectStatements(const QString& script)
{
    QString text = script.trimmed();
    text.replace(QStringLiteral("\\r\\n"), QStringLiteral(";\n"));
    text += u';';
    QStringList lines = text.split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    const QString lower = text.toLower();
    static const char* const kInserts[][2] = {
        {"sql_big_selects", "SET SQL_big_selects = 1;"},
        {"interactive_timeout", "SET interactive_timeout = 28800;"},
        {"wait_timeout", "SET wait_timeout = 28800;"},
        {"group_concat_max_len", "SET group_concat_max_len = 4096;"},
    };
    // A setting is skipped when its name appears anywhere in the lower-cased script, so the
    // script's own value wins. Each insert goes to index 1, so the last one ends up directly after
    // the script's first line.
    for (const auto& ins : kInserts)
        if (!lower.contains(QLatin1String(ins[0])))
            lines.insert(qMin<qsizetype>(1, lines.size()), QLatin1String(ins[1]));
    QString joined = lines.join(u'\n');
    // Collapses the doubled semicolons that the replacements and the added ';' can produce.
    while (joined.contains(QStringLiteral(";;")))
        joined.replace(QStringLiteral(";;"), QStringLiteral(";"));
    QStringList statements;
    if (joined.trimmed().isEmpty())
        return statements;
    QString remainder;
    QStringList split;
    // SplitSQLScript leaves an unterminated tail in remainder; that tail is kept as a statement of
    // its own.
    SplitSQLScript(joined, remainder, &split);
    if (!remainder.trimmed().isEmpty())
        split << remainder.trimmed();
    for (const QString& s : split)
        if (!s.trimmed().isEmpty())
            statements << s.trimmed();
    return statements;
}

void TMainConnectionData::RunAfterConnectScript(TMyConnection* connection, const QString& script)
{
    if (!connection)
        return;
    // Runs the statements in order; an ExecSQL error is not caught here and stops the statements
    // after it.
    for (const QString& s : AfterConnectStatements(script))
        connection->ExecSQL(s);
}

TMainConnectionData& MainConnectionData()
{
    static TMainConnectionData data;
    return data;
}

void ApplyStoreSessionSettings(TMyConnection& connection, TConfigItem* config)
{
    // The code page and sql_mode are set before the script, so the script runs with both in force.
    SetClientCodePage(&connection);
    connection.ExecSQL(QStringLiteral("SET SESSION sql_mode = '%1'").arg(MySQLEscapeString(MagentoSessionSqlMode())));
    if (config && config->HasAfterConnectionScript())
        MainConnectionData().RunAfterConnectScript(&connection, config->GetAfterConnectionScript());
}
