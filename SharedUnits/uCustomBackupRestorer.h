#pragma once
// The SQL dump engine as the rest of the program sees it: one object works on one
// connection's database and restores SQL scripts into it statement by statement.
//
//   auto r = TCustomBackupRestorer::Create(&connection);
//   r->Settings().ClearDatabase = false;       // filling a new database
//   if (!r->RestoreScriptFromFile(path)) ...   // r->ErrorList() says what failed
//
// The results are truthful: Succeeded only when every statement ran; a failed statement
// makes HasError true and the restore's result false (the restore still goes on with the
// statements after it, so one bad statement does not leave the rest of a dump out).
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TMyConnection;

// The restorer's settings.
struct TRestoreSettings {
    bool ClearDatabase = true;   // drop every table and view of the database before the script runs
    int ScriptEncoding = 4;      // encoding kind of the file: 2 UTF-16 LE, 3 UTF-16 BE, 4 UTF-8, else 8-bit
    bool InnoDBToMyISAM = false; // "=InnoDB" becomes "=MyISAM" in every statement
};

class TCustomBackupRestorer {
public:
    // States of the last operation
    enum : int { StateNone = 0, StateCompleted = 1, StateCanceled = 2, StateError = 3 };

    // A restorer of the program's restorer class working on the connection's database.
    static std::unique_ptr<TCustomBackupRestorer> Create(TMyConnection* connection);

    explicit TCustomBackupRestorer(TMyConnection* connection);
    virtual ~TCustomBackupRestorer();
    TCustomBackupRestorer(const TCustomBackupRestorer&) = delete;
    TCustomBackupRestorer& operator=(const TCustomBackupRestorer&) = delete;

    // Executes an SQL script file statement by statement; true when it ran without error and
    // was not cancelled.
    virtual bool RestoreScriptFromFile(const QString& fileName) = 0;
    // Restores the built-in sample store database into the connection's database.
    virtual bool RestoreDefaultDatabase() = 0;

    bool Succeeded() const { return state_ == StateCompleted && !hasError_; }
    bool HasError() const { return hasError_; }
    bool IsCanceled() const { return state_ == StateCanceled; }
    int State() const { return state_; }

    TRestoreSettings& Settings() { return settings_; }
    TMyConnection* Connection() const { return connection_; }
    // two lines per failed statement (the error, then the statement); other failures one line
    const QStringList& ErrorList() const { return errorList_; }
    const QStringList& MessageList() const { return messageList_; }

    // Called after every statement with the bytes of the file read so far and the file size;
    // returning false cancels the restore (statements run so far stay run).
    std::function<bool(qint64 done, qint64 total)> OnProgress;

protected:
    void BeginOperation();
    void AddError(const QString& text);

    TMyConnection* connection_;
    TRestoreSettings settings_;
    int state_ = StateNone;
    bool hasError_ = false;
    QStringList errorList_;
    QStringList messageList_;
};
