#pragma once
// The program's restorer: reads an SQL script file in chunks that end at line ends, splits
// each chunk into statements (a statement may straddle chunks) and runs them one by one on
// the connection. Errors are collected, never passed over: see TCustomBackupRestorer.
#include "uCustomBackupRestorer.h"

class QIODevice;

class TBackupRestorer : public TCustomBackupRestorer {
public:
    explicit TBackupRestorer(TMyConnection* connection);

    bool RestoreScriptFromFile(const QString& fileName) override;
    // No sample store database is built into this program yet: fails with a message.
    bool RestoreDefaultDatabase() override;

    // Chunk size of the reader (about 2 MiB; each chunk is extended to the next line end).
    qint64 ChunkSize = 0x200000;

private:
    bool restoreFromDevice(QIODevice& device, qint64 total);
    void clearDatabase();
    bool execStatement(const QString& statement);
};
