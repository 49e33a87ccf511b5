#pragma once
// The change batch of bridge mode. In bridge mode the program works on a local copy of the
// store database; every statement that changes the copy must later be replayed on the real
// store through the bridge script. The statement monitor captures each successful write on
// the store connection into a pending list; the list is written, in order, to the table
// bl_batch_data of the same database every 15 seconds and around connects. Each statement
// stands in the batch as its lines, the last one ending with ";/*DELIMITER*/"; rows hold
// chunks of at most 256 KB cut at line ends.
//
// The program's own statements (the batch's, the restore of a retrieved dump, maintenance)
// run with BatchCaptureSuspendCount raised and are never captured.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <mutex>

class TMyConnection;

class TChangeBatch : public QObject {
    Q_OBJECT
public:
    // The program's one batch (created on first use, on the GUI thread).
    static TChangeBatch& Instance();

    TChangeBatch();
    ~TChangeBatch() override;

    static constexpr const char* TableName = "bl_batch_data";
    static constexpr int ChunkSize = 0x40000;
    static constexpr int PartRows = 100;

    // ---- capture ----
    // Hangs the capture on the program-wide statement monitor (once). The same monitor
    // writes every statement of the store connection, whole, to the SQL log while the
    // detailed SQL log is on (neither while BatchCaptureSuspendCount is raised).
    void InstallMonitor();
    void RemoveMonitor();
    // The store connection whose statements are captured (default: the main data module's)
    // and whether bridge mode is on (default: the current configuration is a bridge one).
    std::function<TMyConnection*()> StoreConnection;
    std::function<bool()> BridgeMode;
    // Whether the detailed SQL log is on (default: the setting WriteDetailedSQLlog).
    std::function<bool()> DetailedSQLLog;
    // The text a statement stands in the batch with, as lines; empty when it is not captured
    // (not a write). databaseName: qualifiers "<blank>name." are removed.
    static QStringList CaptureLines(const QString& sql, const QString& databaseName);
    // Appends captured lines to the pending list (thread-safe).
    void AppendCaptured(const QStringList& lines);
    QStringList PendingLines() const;
    bool HasPending() const;

    // ---- the batch table (connection null: the store connection) ----
    // Writes the pending list to the table and empties it. Errors reach the caller; the list
    // is kept then.
    void FlushBatchUpdateList(TMyConnection* connection = nullptr);
    bool BatchExists(TMyConnection* connection = nullptr);
    void CreateBatch(TMyConnection* connection = nullptr);
    // Empties the pending list and the table.
    void DeleteBatch(TMyConnection* connection = nullptr);
    void AddToCurrentBatch(const QStringList& lines, bool split, TMyConnection* connection = nullptr);
    // Rows of the table (0 when it does not exist).
    qint64 GetBatchCount(TMyConnection* connection = nullptr);
    // The whole batch as one UTF-8 script (with BOM); fileName empty when the batch is empty.
    void CreateBatchFile(QString& fileName, TMyConnection* connection = nullptr);
    // One part for posting: removes the rows of the previous part (count on entry), marks the
    // head of the batch with a new statement sequence unless it has one (see uPHPBridge.h),
    // writes the next 100 rows, extended to the end of a statement, to a new file; count :=
    // rows written; fileName empty when there are none.
    void CreateBatchFilePart(int& count, QString& fileName, TMyConnection* connection = nullptr);
    // Appends the file's text to the batch, in 256 KB chunks at line ends.
    void ReloadBatchFromFile(const QString& fileName, TMyConnection* connection = nullptr);
    // In one transaction: removes the first count rows and puts the file's text ahead of the
    // rows that remain (the unsent rest of a part goes back to the head of the batch).
    void ReplaceBatchHead(int count, const QString& fileName, TMyConnection* connection = nullptr);
    // The timer's work: flushes the pending list (errors are logged).
    void BatchUpdateTimerTimer();

signals:
    // The batch changed (rows added or removed); a batch viewer reloads itself.
    void BatchChanged();

private:
    TMyConnection* connectionFor(TMyConnection* connection) const;
    void insertChunk(TMyConnection* c, const QString& text, qint64 id);
    void markHead(TMyConnection* c);
    void notifyChanged();

    mutable std::recursive_mutex traceLock_;
    QStringList pending_;
    int hookId_ = 0;
    int traceSuppress_ = 0;
    QTimer timer_;
};

TChangeBatch& ChangeBatch();
