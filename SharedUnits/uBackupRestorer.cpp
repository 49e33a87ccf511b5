/*
 * Restores a database from an SQL script file. It opens the file, connects if needed, saves the
 * session's foreign-key check and SQL mode into user variables and switches both for the load. It
 * can then drop every view and table, and it streams the file in chunks through a statement
 * splitter, running each statement as it comes out. A failing statement is recorded and the run
 * goes on, while a progress callback that returns false cancels the run. The saved session values
 * are written back whenever they were changed, even after an exception.
 */
#include "uBackupRestorer.h"

#include "uDBUtils.h"
#include "uExceptionLog.h"
#include "uMyConnection.h"
#include "uSQLTokenizer.h"
#include "uSharedConstants.h"

#include <QFile>
#include <QVariant>

namespace uBackupRestorer_detail {

// Session values every restore runs with; the previous values are put back afterwards, so a
// restore on a shared connection leaves its session as it was.
const char* const kSaveSession = "SET @bl_restore_fk = @@FOREIGN_KEY_CHECKS, @bl_restore_mode = @@SQL_MODE";
// With foreign-key checks off, tables and rows load in any order. NO_AUTO_VALUE_ON_ZERO keeps a
// dumped 0 in an auto-increment column as 0 instead of drawing a new number.
const char* const kApplySession = "SET FOREIGN_KEY_CHECKS = 0, SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO'";
const char* const kRestoreSession = "SET FOREIGN_KEY_CHECKS = @bl_restore_fk, SQL_MODE = @bl_restore_mode";

// Backtick-quotes an identifier and doubles any backtick inside it, so a`b becomes `a``b`.
QString quoteName(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + n + QLatin1Char('`');
}

} // namespace uBackupRestorer_detail

TBackupRestorer::TBackupRestorer(TMyConnection* connection) : TCustomBackupRestorer(connection)
{
}

bool TBackupRestorer::RestoreScriptFromFile(const QString& fileName)
{
    namespace d = uBackupRestorer_detail;
    BeginOperation();
    QFile file(fileName);
    // An unopenable file fails before the connection is touched, so there are no session values to
    // put back.
    if (!file.open(QIODevice::ReadOnly)) {
        AddError(GetSharedStringConstantFmt(QStringLiteral("cvRestoreCannotOpen"), {fileName, file.errorString()},
                                            QStringLiteral("The script file \"%s\" cannot be opened: %s")));
        state_ = StateError;
        return false;
    }
    bool sessionChanged = false;
    try {
        if (!connection_)
            throw Exception(GetSharedStringConstant(QStringLiteral("cvRestoreNoConnection"),
                                                    QStringLiteral("The restore has no database connection.")));
        if (!connection_->Connected())
            connection_->Connect();
        connection_->ExecSQL(QString::fromLatin1(d::kSaveSession));
        connection_->ExecSQL(QString::fromLatin1(d::kApplySession));
        // This is set only after both SET statements have run, so the restoring SET below runs
        // only when the saved variables exist.
        sessionChanged = true;
        if (settings_.ClearDatabase)
            clearDatabase();
        restoreFromDevice(file, file.size());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TBackupRestorer.RestoreScriptFromFile()"));
        AddError(ExceptionMessage(e));
        state_ = StateError;
    }
    // This runs after success, error or cancel alike. A failure here is only logged and does not
    // change the result.
    if (sessionChanged) {
        try {
            connection_->ExecSQL(QString::fromLatin1(d::kRestoreSession));
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TBackupRestorer.RestoreScriptFromFile()"));
        }
    }
    return Succeeded();
}

bool TBackupRestorer::restoreFromDevice(QIODevice& device, qint64 total)
{
    TSQLScriptSplitter splitter;
    QStringList statements;
    int encoding = settings_.ScriptEncoding;
    // Any encoding setting other than the three UTF ones is read as the 8-bit code page.
    if (encoding != kEncodingUTF16LE && encoding != kEncodingUTF16BE && encoding != kEncodingUTF8)
        encoding = kEncodingAnsi;
    bool last = false;
    while (!last) {
        statements.clear();
        const QString chunk = LoadTextFromStream(&device, ChunkSize, encoding);
        // An empty chunk marks the end of the device, and the splitter then hands over the
        // statement still pending.
        if (chunk.isEmpty()) {
            splitter.Finish(statements); // a last statement without its delimiter
            last = true;
        } else {
            splitter.Feed(chunk, statements);
        }
        for (const QString& statement : std::as_const(statements)) {
            // a statement of nothing but comments comes out empty and is not run
            if (!statement.isEmpty())
                execStatement(statement);
            // The callback is asked after every statement, empty ones included, with the device
            // position and the file size. Returning false stops at once, marks the run canceled
            // and skips the rest of the chunk and the final flush.
            if (OnProgress && !OnProgress(device.pos(), total)) {
                const QString text = GetSharedStringConstant(QStringLiteral("cvScriptTerminated"),
                                                             QStringLiteral("Script execution terminated"));
                messageList_.append(text);
                errorList_.append(QLatin1Char('"') + text + QLatin1Char('"'));
                state_ = StateCanceled;
                return false;
            }
        }
    }
    // The state is Completed even when statements failed; the return value tells whether any error
    // was recorded.
    state_ = StateCompleted;
    return !hasError_;
}

bool TBackupRestorer::execStatement(const QString& statement)
{
    QString sql = statement;
    if (settings_.InnoDBToMyISAM)
        sql.replace(QStringLiteral("=InnoDB"), QStringLiteral("=MyISAM"), Qt::CaseSensitive);
    try {
        connection_->ExecSQL(sql);
        return true;
    } catch (const std::exception& e) {
        const QString message = ExceptionMessage(e);
        AddError(message);
        errorList_.append(GetSharedStringConstantFmt(QStringLiteral("cvErrorStatement"), {statement},
                                                     QStringLiteral("Error statement: \"%s\"")));
        WriteLogLine(message, QStringLiteral("TBackupRestorer.RestoreScriptFromFile() SQL: ") + statement.left(1000));
        return false;
    }
}

void TBackupRestorer::clearDatabase()
{
    namespace d = uBackupRestorer_detail;
    // views first (they name tables), then the tables; foreign keys are off for the session
    QStringList views, tables;
    {
        // Column 0 holds the name and column 1 the table type. A type of VIEW, in any letter case,
        // puts the name in the view list.
        std::unique_ptr<TMyResult> r = connection_->OpenSQL(QStringLiteral("SHOW FULL TABLES"));
        while (r->Next())
            (r->Text(1).compare(QStringLiteral("VIEW"), Qt::CaseInsensitive) == 0 ? views : tables).append(r->Text(0));
    }
    for (const QString& v : std::as_const(views))
        connection_->ExecSQL(QStringLiteral("DROP VIEW IF EXISTS ") + d::quoteName(v));
    for (const QString& t : std::as_const(tables))
        connection_->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS ") + d::quoteName(t));
}

// Always fails, recording the message and the error state.
bool TBackupRestorer::RestoreDefaultDatabase()
{
    BeginOperation();
    AddError(GetSharedStringConstant(QStringLiteral("cvNoDefaultDatabase"),
                                     QStringLiteral("This program holds no sample store database to restore.")));
    state_ = StateError;
    return false;
}
